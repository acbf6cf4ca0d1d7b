#pragma once

#include <arvolt/testsupport/TempDir.h>

#include <string>
#include <vector>

namespace arvolt {
namespace testsupport {

// Certificates made by openssl for one test program (RSA 2048, SHA-256, valid two days): a
// certificate authority, a server certificate it signed for "localhost" and the given IP
// addresses, a client certificate it signed, and a client certificate of a second authority that
// the first does not know.
class TestCertificates
{
public:
    explicit TestCertificates(std::vector<std::string> const& serverAddresses = {"127.0.0.1"});

    std::string caFile() const { return dir_.path("ca.crt"); }
    std::string serverCertificate() const { return dir_.path("server.crt"); }
    std::string serverKey() const { return dir_.path("server.key"); }
    std::string clientCertificate() const { return dir_.path("client.crt"); }
    std::string clientKey() const { return dir_.path("client.key"); }
    std::string strangerCertificate() const { return dir_.path("stranger.crt"); }
    std::string strangerKey() const { return dir_.path("stranger.key"); }

private:
    void makeAuthority(std::string const& name, std::string const& commonName) const;
    void sign(std::string const& name, std::string const& authority, std::string const& extensions) const;

    TempDir dir_;
};

} // namespace testsupport
} // namespace arvolt
