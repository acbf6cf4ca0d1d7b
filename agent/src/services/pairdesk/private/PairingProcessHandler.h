#pragma once

#include "Configuration.h"

#include <arvolt/httpclient/ExchangeCanceller.h>
#include <arvolt/httpclient/HTTPResponse.h>
#include <arvolt/service/ServiceForward.h>

#include <Poco/Clock.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/Timer.h>

#include <cstddef>
#include <limits>
#include <string>

namespace onboarding {

// The longest pairing answer read (a short JSON object); a longer one fails the request and nothing
// of it is stored or published.
constexpr std::size_t maxPairingAnswerBytes = 64u * 1024;

// The longest poll period. The timer adds period x 1000 microseconds to its monotonic clock in 64 bits:
// half of what fits leaves that sum far from overflowing (about 146 000 years).
constexpr long maxPollingPeriodMs =
    static_cast<long>(std::numeric_limits<Poco::Clock::ClockVal>::max() / 1000 / 2);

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

    // The canceller, when given, can end the request from another thread.
    arvolt::HTTPResponse executeRequest(std::string const& path, std::string const& body,
                                        std::string const& method,
                                        arvolt::ExchangeCanceller* canceller = nullptr);
    std::string framePairingRequestBody() const;
    void storePairingCodes(arvolt::HTTPResponse const& response);
    void parsePairingSessionInfo(arvolt::HTTPResponse const& response);
    void updatePairingInfoStream(arvolt::HTTPResponse const& response);
    int getPairingStatus(arvolt::HTTPResponse const& response) const;
    void pollPairingStatus(Poco::Timer& timer);

private:
    std::string sessionPath() const;
    // Stops the poll timer, ending a poll in flight first, so that no peer can hold the caller.
    void stopPolling();

    Poco::Logger& logger;
    ConfigOptions& options;
    SessionInfo sessionInfo;
    arvolt::core::streamcore::StreamRepository* streams = nullptr;
    mutable Poco::Mutex lock; // recursive
    Poco::Timer timer;
    arvolt::ExchangeCanceller pollCanceller;
};

} // namespace onboarding
