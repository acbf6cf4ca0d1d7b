#pragma once

#include <arvolt/serialization/INode.h>
#include <arvolt/service/ServiceForward.h>

#include <Poco/Logger.h>

#include <cstdint>
#include <string>

namespace onboarding {

struct SecurityContextInfo
{
    std::string caPath;
    std::string certificatePath;
    std::string privateKeyPath;
    std::string privateKeyPassPhrase; // a secret
};

struct ConfigOptions
{
    std::string name;
    std::string type;
    std::string onBoardingUri;
    std::string deviceName;
    std::string deviceId;
    std::string weakPairingCode;   // a secret
    std::string strongPairingCode; // a secret, received at run time
    std::uint64_t pollingInterval = 10;
    std::uint64_t weakPairingCodeValidity = 0;
    std::uint64_t strongPairingCodeValidity = 0;
    SecurityContextInfo securityContext;
};

// Reads the service node into options; the first missing key ends it with a ServiceInitException.
class Configuration
{
public:
    explicit Configuration(Poco::Logger& logger);
    void parse(arvolt::core::serialization::INode const& node,
               arvolt::core::streamcore::StreamRepository const& streams);
    ConfigOptions getConfigOptions() const { return options; }

private:
    [[noreturn]] void missing(std::string const& key) const;

    Poco::Logger& logger;
    ConfigOptions options;
};

} // namespace onboarding
