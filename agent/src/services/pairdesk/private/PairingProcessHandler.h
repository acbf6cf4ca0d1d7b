#pragma once

#include "Configuration.h"

#include <arvolt/httpclient/HTTPResponse.h>

#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/Timer.h>

#include <string>

namespace arvolt {
namespace core {
namespace streamcore {
class StreamRepository;
}
} // namespace core
} // namespace arvolt

namespace onboarding {

// 2 for "completed", 1 for "active", 0 otherwise; letter case ignored.
int stringToPairingStatus(std::string const& text);

// The top-level member of a JSON object as text; empty for an empty text, a missing member or null.
std::string readJsonField(std::string const& json, std::string const& key);

// The pairing-session protocol against the cloud, its poll timer and the info stream.
class PairingProcessHandler
{
public:
    struct SessionInfo
    {
        std::string createdAt;
        std::string strongPairingCodeExpiration;
        std::string weakPairingCodeExpiration;
        std::string pairingStatus;
        std::string deviceName;
        std::string devicePassword; // a secret
        std::string deviceDomain;
    };

    PairingProcessHandler(Poco::Logger& logger, ConfigOptions& options);
    ~PairingProcessHandler();

    void init(arvolt::core::streamcore::StreamRepository& streams);
    int startPairing();
    int updatePairing();
    int cancelPairing();
    void cleanUp();

    // Guards the live options against a running poll.
    Poco::Mutex& mutex() { return lock; }

    arvolt::HTTPResponse executeRequest(std::string const& path, std::string const& body,
                                        std::string const& method);
    std::string framePairingRequestBody() const;
    void storePairingCodes(arvolt::HTTPResponse const& response);
    void parsePairingSessionInfo(arvolt::HTTPResponse const& response);
    void updatePairingInfoStream(arvolt::HTTPResponse const& response);
    int getPairingStatus(arvolt::HTTPResponse const& response) const;
    void pollPairingStatus(Poco::Timer& timer);

private:
    std::string sessionPath() const;

    Poco::Logger& logger;
    ConfigOptions& options;
    SessionInfo sessionInfo;
    arvolt::core::streamcore::StreamRepository* streams = nullptr;
    mutable Poco::Mutex lock; // recursive
    Poco::Timer timer;
};

} // namespace onboarding
