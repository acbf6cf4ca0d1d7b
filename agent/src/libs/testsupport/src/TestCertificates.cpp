/*
 * Makes a throwaway set of keys and certificates by running openssl in a temporary directory. Two
 * separate authorities come first, because signing reads their key and certificate files; then a
 * server and a client are signed by one and a stranger by the other.
 */
#include <arvolt/testsupport/TestCertificates.h>

#include <arvolt/testsupport/Programs.h>

namespace arvolt {
namespace testsupport {

namespace {

std::string const openssl = "/usr/bin/openssl";

} // namespace

TestCertificates::TestCertificates(std::vector<std::string> const& serverAddresses)
{
    makeAuthority("ca", "Test CA");
    makeAuthority("otherca", "Other Test CA");
    std::string names = "subjectAltName=DNS:localhost";
    for (std::string const& address : serverAddresses) {
        names += ",IP:" + address;
    }
    sign("server", "ca", names + "\nextendedKeyUsage=serverAuth\n");
    sign("client", "ca", "extendedKeyUsage=clientAuth\n");
    // Has the client's extension but another issuer, so a check against "ca" fails on the issuer
    // alone.
    sign("stranger", "otherca", "extendedKeyUsage=clientAuth\n");
}

void TestCertificates::makeAuthority(std::string const& name, std::string const& commonName) const
{
    runProgram(openssl,
               {"req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "2", "-nodes", "-keyout",
                dir_.path(name + ".key"), "-out", dir_.path(name + ".crt"), "-subj", "/CN=" + commonName});
}

// The first openssl run makes the key and the request, the second turns the request into a
// certificate. The extensions go in through a file at the second.
void TestCertificates::sign(std::string const& name, std::string const& authority,
                            std::string const& extensions) const
{
    std::string const extensionFile = dir_.write(name + ".ext", extensions);
    runProgram(openssl, {"req", "-newkey", "rsa:2048", "-sha256", "-nodes", "-keyout",
                         dir_.path(name + ".key"), "-out", dir_.path(name + ".csr"), "-subj", "/CN=" + name});
    runProgram(openssl,
               {"x509", "-req", "-in", dir_.path(name + ".csr"), "-CA", dir_.path(authority + ".crt"),
                "-CAkey", dir_.path(authority + ".key"), "-CAcreateserial", "-out", dir_.path(name + ".crt"),
                "-days", "2", "-sha256", "-extfile", extensionFile});
}

} // namespace testsupport
} // namespace arvolt
