#pragma once

#include <arvolt/certkit/CertificateConfig.h>

#include <string>

struct rsa_st;

namespace arvolt {
namespace utils {

// The device's RSA key and signing request as PEM text. Stateless; failures show only as a null key
// or an unwritten text, never as a log line or an exception.
class OpenSSLUtil
{
public:
    // A new key of `bits` bits with the exponent 65537, owned by the caller, or null. Its private key
    // goes into pemOut as traditional PEM, encrypted with DES-EDE3-CBC when passPhrase is not empty.
    rsa_st* generateRSAPrivateKey(int bits, std::string const& passPhrase, std::string& pemOut) const;

    // A SHA-1 signed PKCS#10 request for the key with the subject C, ST, L, O, CN of config. When
    // pemOut is written the key has been released with the request; otherwise it is still the caller's.
    void generateX509CSR_RSA(rsa_st* key, CertificateConfig const& config, std::string& pemOut) const;

    // True when the text holds a PEM certificate begin line anywhere; nothing is parsed.
    bool validateCertificate(std::string const& text) const;
};

} // namespace utils
} // namespace arvolt
