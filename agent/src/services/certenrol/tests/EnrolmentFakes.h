#pragma once

#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/TestCertificates.h>

#include <deque>
#include <mutex>
#include <string>

namespace certenroltest {

using arvolt::testsupport::CapturedRequest;
using Answer = arvolt::testsupport::CapturingHttpServer::Answer;

// A PEM certificate for the PEM request, issued by the test CA and valid from `from` to `to` seconds
// from now (RSA with SHA-256), made through OpenSSL.
std::string signWithTestCa(std::string const& requestPem, arvolt::testsupport::TestCertificates const& ca,
                           long from, long to);

// The signing endpoint under mutual TLS: signs {"CSR": ...} with the test CA and answers 201
// {"data": leaf and CA}, or one of the faulty answers.
class Signer
{
public:
    enum class Mode { Sign, Expired, ForeignLeaf, NotCertificate, NoCertificate, BadRequest };

    explicit Signer(arvolt::testsupport::TestCertificates const& certificates);

    void setMode(Mode mode);
    Answer answer(CapturedRequest const& request);

    arvolt::testsupport::CapturingHttpServer server;

private:
    arvolt::testsupport::TestCertificates const& certificates_;
    std::mutex mutex_;
    Mode mode_ = Mode::Sign;
};

// The device provisioning service under mutual TLS: a lookup is 404 until the device registered and
// then 200 "assigned"; a registration is 202. Scripted answers come first. A client certificate not
// issued for the device's id gets 401.
class Registry
{
public:
    explicit Registry(arvolt::testsupport::TestCertificates const& certificates);

    void reset(std::string const& deviceId, bool registered);
    void scriptLookup(Answer const& answer);
    void scriptRegistration(Answer const& answer);
    Answer answer(CapturedRequest const& request);

    arvolt::testsupport::CapturingHttpServer server;

private:
    std::mutex mutex_;
    std::string deviceId_;
    bool registered_ = false;
    std::deque<Answer> lookups_;
    std::deque<Answer> registrations_;
};

} // namespace certenroltest
