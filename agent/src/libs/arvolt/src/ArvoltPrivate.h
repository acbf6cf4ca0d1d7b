#pragma once

#include <arvolt/core/Arvolt.h>
#include <arvolt/core/RemoteChannel.h>
#include <arvolt/plugbay/BundleParams.h>

#include <Poco/AutoPtr.h>
#include <Poco/BasicEvent.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/UUID.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {
namespace core {

class Arvolt::ArvoltPrivate
{
public:
    ArvoltPrivate();
    // Shuts down, discarding any failure.
    ~ArvoltPrivate();

    // The start-up sequence; a null or empty configuration text means: read the file the
    // parameters name. A failure undoes everything built so far before it is thrown.
    void startUp(ArvoltInitParams const& params, char const* configText, unsigned configSize);
    void shutdown();
    ArvoltState state() const;

    streamcore::StreamTypeRepository* streamTypeRepository() const { return streamTypeRepository_.get(); }
    streamcore::StreamRepository* streamRepository() const { return streamRepository_.get(); }
    BundleRepository* bundleRepository() const { return bundleRepository_.get(); }
    ServiceRepository* serviceRepository() const { return serviceRepository_.get(); }
    ServiceFactory* serviceFactory() const { return serviceFactory_.get(); }
    Poco::Logger* logger() const { return logger_.get(); }
    HistoryStream* clientInfoStream() const;

    void addPlaceholderValuePair(std::string const& key, std::string const& value);

    Poco::BasicEvent<ArvoltState> statusEvent;
    Poco::BasicEvent<int> publicStatusEvent;

private:
    void initLogger(int level, LogType type, LogProperties const& properties);
    void addBuiltIns(LogType type);
    void loadConfigurationFile(std::string const& path);
    void loadConfigurationText(std::string text);
    void replacePlaceholders(std::string& text) const;
    void changeState(ArvoltState state);
    // Stops and releases whatever exists, in the safe order; the first failure is kept in `error`
    // and the rest still runs.
    void releaseObjects(std::string& error) noexcept;
    // Back to the root logger; the agent logger leaves the registry.
    void resetLogger(std::string& error) noexcept;
    template <class Step> void runStep(Step step, std::string& error) noexcept;

    Poco::UUID clientId_;
    std::string clientName_;
    ArvoltState state_;
    mutable Poco::Mutex mutex_;
    // Held, not only looked up: another agent with the same client id shares the logger and may take
    // it out of the registry while this one still logs. Mutable as a handle: logging changes nothing.
    mutable Poco::AutoPtr<Poco::Logger> logger_;
    RemoteChannel::Ptr remoteChannel_;
    std::unique_ptr<streamcore::StreamTypeRepository> streamTypeRepository_;
    std::unique_ptr<streamcore::StreamRepository> streamRepository_;
    std::unique_ptr<BundleRepository> bundleRepository_;
    std::unique_ptr<ServiceRepository> serviceRepository_;
    std::unique_ptr<ServiceFactory> serviceFactory_;
    OSPInfo ospInfo_;
    std::vector<std::pair<std::string, std::string>> placeholders_;
};

} // namespace core
} // namespace arvolt
