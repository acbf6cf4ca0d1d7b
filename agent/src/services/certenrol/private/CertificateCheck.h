#pragma once

#include <string>

struct rsa_st;

namespace arvolt {

// The DER form of the key's public part, or "" when it cannot be written.
std::string publicKeyDer(rsa_st* key);

// True only when the text is one or more PEM certificates, each parsing whole, the first (the leaf)
// carrying the public key given as DER and valid now.
bool acceptableChain(std::string const& text, std::string const& leafPublicKeyDer);

} // namespace arvolt
