#pragma once

#include <Poco/Crypto/RSAKey.h>

#include <string>
#include <utility>

namespace bundledrop_test {

// A new RSA 2048 key pair in the folder; returns the paths of the public and the private key.
inline std::pair<std::string, std::string> makeKeyPair(std::string const& folder, std::string const& name)
{
    Poco::Crypto::RSAKey key(Poco::Crypto::RSAKey::KL_2048, Poco::Crypto::RSAKey::EXP_LARGE);
    std::string const publicKey = folder + "/" + name + ".pub.pem";
    std::string const privateKey = folder + "/" + name + ".pem";
    key.save(publicKey, privateKey);
    return {publicKey, privateKey};
}

} // namespace bundledrop_test
