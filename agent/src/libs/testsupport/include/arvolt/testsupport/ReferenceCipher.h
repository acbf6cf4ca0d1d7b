#pragma once

#include <string>
#include <vector>

namespace arvolt {
namespace testsupport {

// The stored forms of encrypted bytes and texts computed with OpenSSL alone, to check the cipher
// against: key from MD5 over the passphrase, no salt, 2000 rounds; AES-128-ECB with padding; texts
// as Base64 without line feeds.
std::vector<unsigned char> referenceBlobEncryption(std::string const& passphrase,
                                                   std::vector<unsigned char> const& bytes);
std::string referenceEncryption(std::string const& passphrase, std::string const& text);

} // namespace testsupport
} // namespace arvolt
