/*
 * Plain records that carry the parsed settings from Configuration through the service to the agent
 * and the TLS context factory.
 */
#pragma once

#include <cstdint>
#include <string>

namespace arvolt {
namespace tunnelagent {

struct ConfigOptions
{
    std::string name;
    std::string type;
    bool enableConnection = true;
};

struct SecurityConnectOptions
{
    std::string tlsVersion = "TLSv1.2";
    std::string certificationAuthorityPath;
    std::string certificatePath;
    std::string privateKeyPath;
    std::string privateKeyPassword;
};

struct ConnectOptions
{
    std::string domainId;
    std::string deviceId;
    std::string deviceName;
    std::string deviceDescription;
    std::string reflectorUri;
    // Not a setting of its own: Configuration builds it as deviceId + "@" + domainId.
    std::string userName;
    std::string devicePassword;
    std::string host;
    // Unsplit list text; the agent turns it into a set of port numbers.
    std::string ports;
    std::int32_t httpPort = 8000;
    SecurityConnectOptions securityOptions;
};

} // namespace tunnelagent
} // namespace arvolt
