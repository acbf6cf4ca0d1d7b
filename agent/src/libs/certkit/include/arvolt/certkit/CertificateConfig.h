#pragma once

#include <string>

namespace arvolt {
namespace utils {

// The subject of the device's signing request and the pass phrase of its key.
struct CertificateConfig
{
    std::string country;
    std::string locality;
    std::string state;
    std::string organization;
    std::string commonName;
    // Encrypts the key's PEM text; empty for a plain key. A secret: never logged.
    std::string passwordPhrase;
};

} // namespace utils
} // namespace arvolt
