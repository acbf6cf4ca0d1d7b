/*
 * Plays the two HTTPS peers of certificate enrolment for tests, a signing endpoint and a device
 * registry, each behind a capturing server that asks for a CA-signed setup. Each constructor hands
 * its server a callback, so a request goes straight into the object's own answer method. The
 * signer turns the CSR in the JSON body into a leaf through OpenSSL, or gives the faulty reply its
 * mode selects. The registry checks the client certificate, then takes a scripted answer if one is
 * queued, then falls back on its registered flag. A mutex in each guards the state that tests
 * change while the server may be answering.
 */
#include "EnrolmentFakes.h"

#include <arvolt/testsupport/Files.h>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <sstream>
#include <stdexcept>

namespace certenroltest {

namespace {

template <class T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* object) const { Free(object); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Request = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;

// The BIO reads the string's memory in place, so the text must outlive it. A temporary passed by a
// caller lasts until the end of the full expression, which covers the PEM read.
Bio readable(std::string const& text)
{
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string fileText(std::string const& path)
{
    return arvolt::testsupport::readFile(path);
}

std::string json(std::string const& member, std::string const& value)
{
    Poco::JSON::Object object;
    object.set(member, value);
    std::ostringstream out;
    // Stringifying escapes the line breaks of a PEM value, which keeps the body valid JSON.
    object.stringify(out);
    return out.str();
}

} // namespace

std::string signWithTestCa(std::string const& requestPem, arvolt::testsupport::TestCertificates const& ca,
                           long from, long to)
{
    Request const request(PEM_read_bio_X509_REQ(readable(requestPem).get(), nullptr, nullptr, nullptr));
    Certificate const issuer(
        PEM_read_bio_X509(readable(fileText(ca.caFile())).get(), nullptr, nullptr, nullptr));
    Key const issuerKey(
        PEM_read_bio_PrivateKey(readable(fileText(ca.caKey())).get(), nullptr, nullptr, nullptr));
    if (!request || !issuer || !issuerKey) {
        throw std::runtime_error("the signer cannot read the request or its CA");
    }
    static long serial = 1000;
    Certificate const leaf(X509_new());
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(leaf.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(leaf.get()), ++serial);
    X509_set_issuer_name(leaf.get(), X509_get_subject_name(issuer.get()));
    X509_set_subject_name(leaf.get(), X509_REQ_get_subject_name(request.get()));
    // The get0 call lends the key, which stays owned by the request and must not be freed here.
    X509_set_pubkey(leaf.get(), X509_REQ_get0_pubkey(request.get()));
    X509_gmtime_adj(X509_getm_notBefore(leaf.get()), from);
    X509_gmtime_adj(X509_getm_notAfter(leaf.get()), to);
    if (X509_sign(leaf.get(), issuerKey.get(), EVP_sha256()) <= 0) {
        throw std::runtime_error("the signer cannot sign");
    }
    Bio const out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), leaf.get());
    char* data = nullptr;
    long const size = BIO_get_mem_data(out.get(), &data);
    // The bytes belong to the memory BIO, so they are copied before it is released on return.
    return std::string(data, static_cast<std::size_t>(size));
}

// Only a reference to the certificates is kept, so they must outlive the signer.
Signer::Signer(arvolt::testsupport::TestCertificates const& certificates)
    : server({certificates.serverCertificate(), certificates.serverKey(), certificates.caFile()}),
      certificates_(certificates)
{
    server.respond([this](CapturedRequest const& request) { return answer(request); });
}

void Signer::setMode(Mode mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

Answer Signer::answer(CapturedRequest const& request)
{
    Mode mode = Mode::Sign;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode = mode_;
    }
    // The body is parsed before the mode is looked at, so even BadRequest needs a JSON object with
    // a CSR; otherwise Poco throws.
    std::string const csr = Poco::JSON::Parser()
                                .parse(request.body)
                                .extract<Poco::JSON::Object::Ptr>()
                                ->getValue<std::string>("CSR");
    std::string const chainTail = fileText(certificates_.caFile());
    switch (mode) {
    case Mode::Sign:
        return {201, json("data", signWithTestCa(csr, certificates_, -60, 3600) + chainTail)};
    case Mode::Expired:
        // Runs from two hours ago to one hour ago, so the leaf is correctly signed but already out
        // of date.
        return {201, json("data", signWithTestCa(csr, certificates_, -7200, -3600) + chainTail)};
    case Mode::ForeignLeaf:
        // The CSR plays no part here: the leaf is the fixture's client certificate.
        return {201, json("data", fileText(certificates_.clientCertificate()) + chainTail)};
    case Mode::NotCertificate:
        return {201,
                json("data",
                     "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n")};
    case Mode::NoCertificate:
        return {201, json("data", "no certificate here")};
    case Mode::BadRequest:
        break;
    }
    return {400, json("message", "request refused")};
}

Registry::Registry(arvolt::testsupport::TestCertificates const& certificates)
    : server({certificates.serverCertificate(), certificates.serverKey(), certificates.caFile()})
{
    server.respond([this](CapturedRequest const& request) { return answer(request); });
}

void Registry::reset(std::string const& deviceId, bool registered)
{
    server.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    deviceId_ = deviceId;
    registered_ = registered;
    lookups_.clear();
    registrations_.clear();
}

void Registry::scriptLookup(Answer const& answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lookups_.push_back(answer);
}

void Registry::scriptRegistration(Answer const& answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    registrations_.push_back(answer);
}

Answer Registry::answer(CapturedRequest const& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (request.clientCertificateSubject.find("CN=" + deviceId_) == std::string::npos) {
        return {401, "{\"message\":\"unknown device\"}"};
    }
    // Any method but PUT counts as a lookup. The 401 check comes first, so a refused request uses
    // up no scripted answer.
    std::deque<Answer>& script = request.method == "PUT" ? registrations_ : lookups_;
    if (!script.empty()) {
        Answer const next = script.front();
        script.pop_front();
        return next;
    }
    if (request.method == "PUT") {
        // Reached only without a script: after reset with false, a lookup gives 404, a PUT 202 and
        // the next lookup 200, whereas a scripted PUT answer leaves the flag as it was.
        registered_ = true;
        return {202, "{\"operationId\":\"4.op\",\"status\":\"assigning\"}"};
    }
    if (registered_) {
        return {200, "{\"registrationId\":\"" + deviceId_ + "\",\"status\":\"assigned\"}"};
    }
    return {404, "{\"message\":\"not found\"}"};
}

} // namespace certenroltest
