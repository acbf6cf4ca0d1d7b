#pragma once

#include <string>

namespace rest {

// How a request authenticates and verifies its server. The class is one of "BasicAuth",
// "ClientSideCertificate", "NoAuth" and "SharedAccessSignature"; fields a class does not use stay empty.
struct SecurityContextOptions
{
    std::string securityClass;
    std::string username;
    std::string password;
    std::string certificationAuthorityPath;
    std::string certificatePath;
    std::string privateKeyPath;
    std::string privateKeyPassword;
};

} // namespace rest
