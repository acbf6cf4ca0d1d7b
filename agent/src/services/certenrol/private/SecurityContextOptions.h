#pragma once

#include <string>

namespace arvolt {

// How a request of the enrolment service authenticates itself and checks its server.
struct SecurityContextOptions
{
    // "ClientSideCertificate", "BasicAuth", or "NoAuth" when no context is configured.
    std::string securityClass;
    std::string username;
    // A secret: never logged.
    std::string password;
    std::string certificationAuthorityPath;
    std::string certificatePath;
    std::string privateKeyPath;
    // A secret: never logged.
    std::string privateKeyPassword;
};

} // namespace arvolt
