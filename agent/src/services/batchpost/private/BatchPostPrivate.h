#pragma once

#include "AggregationConfigOptions.h"
#include "AggregationResource.h"
#include "AggregationSessionInfo.h"
#include "BatchPost.h"

#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceForward.h>

#include <Poco/Timer.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arvolt {

class SampleDataCacheAV;
class ServiceRepository;

// Which event publishSessionInfo publishes.
enum SessionMarker : std::uint32_t {
    SessionStart = 0,
    SessionEnd = 1,
};

// Collects the samples of its configured streams and of its configuration, session and service
// information into timed packages headed by the observer header, pushed into "eventData".
class BatchPostPrivate : public BatchPost, public Service
{
public:
    explicit BatchPostPrivate(Poco::Logger& logger);
    ~BatchPostPrivate() override;

    // "sendData": one package now.
    void sendData(Method::StreamGroup& group, Method::Inputs const& inputs,
                  Method::Outputs const& outputs) override;
    // "addStream": the stream named by the input's "StreamName" joins the cache.
    void addStream(Method::StreamGroup& group, Method::Inputs const& inputs,
                   Method::Outputs const& outputs) override;

    void init(INode const& node, ServiceArgs const& args) override;
    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void shutdown() override;

    // Nothing while there is no cache; an unknown stream throws.
    void addStream(std::string const& streamName, std::string const& rule);
    void createConfigStreamHandlers(std::vector<AggregationResource> const& resources);
    // Takes the agent's id when no DeviceId is configured; another BatchPost service with the same
    // DeviceId fails the service.
    void verifyAndGenerateDeviceId(std::string const& generatedId);
    void publishConfigInfo() const;
    void publishServiceInfo() const;
    // A start takes a new session id and the device's next session order id.
    void publishSessionInfo(SessionMarker const& marker);
    // Builds and pushes one package, and dumps it when the process asks for dumps.
    void sendDataPackage();
    void onAggregationTimer(Poco::Timer& timer);

private:
    void dump(std::vector<char> const& package) const;

    core::streamcore::StreamRepository* streams_ = nullptr;
    ServiceRepository* services_ = nullptr;
    std::string eventDataPath_;
    std::string configDataPath_;
    std::string sessionInfoPath_;
    std::string serviceInfoPath_;
    AggregationConfigOptions options_;
    AggregationSessionInfo session_;
    Poco::Timer timer_;
    std::weak_ptr<core::streamcore::StreamGroup> group_;
    SampleDataCacheAV* cache_ = nullptr;
    // Set once a session has started and its header is in place: packages before that would carry
    // no header, and a shutdown before it has no session to end.
    std::atomic<bool> sessionRunning_{false};
};

} // namespace arvolt
