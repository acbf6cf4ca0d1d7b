#pragma once

#include <string>

namespace arvolt {

// The text every published form of the agent shows in place of a secret.
extern std::string const secretMask;

// Whether a node or sample entry of that name holds a secret: its name ends in "Password",
// "Passphrase", "PasswordPhrase" or "PairingCode", letter case ignored.
bool isSecretName(std::string const& name);

// The value as a published document shows it: the mask for a secret name, and for the user
// information of a URI ("scheme://user:secret@host/..."); other values unchanged.
std::string maskSecrets(std::string const& nodeName, std::string const& value);

} // namespace arvolt
