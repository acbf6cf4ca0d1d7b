#pragma once

#include <string>

namespace arvolt {
namespace testsupport {

// The stored form of an encrypted text computed with OpenSSL alone, to check the cipher against:
// key from MD5 over the passphrase, no salt, 2000 rounds; AES-128-ECB with padding; Base64
// without line feeds.
std::string referenceEncryption(std::string const& passphrase, std::string const& text);

} // namespace testsupport
} // namespace arvolt
