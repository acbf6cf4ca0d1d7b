#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/StreamTypeTable.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace arvolt {

class PlaceWatchPrivate;

// The configuration cannot be used; the text says why.
class ConfigurationMalformedException : public std::runtime_error
{
public:
    explicit ConfigurationMalformedException(std::string const& text);
    ~ConfigurationMalformedException() override;
};

// Watches trigger streams; each sample that passes a trigger's rule makes the observer thread run
// one request of a configured REST client instance. Failed requests are reported in the status
// stream and repeated after the "Retry" delay.
class PlaceWatch : public Service
{
public:
    explicit PlaceWatch(Poco::Logger& logger);
    ~PlaceWatch() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void init(INode const& node, ServiceArgs const& args) override;
    // Reports the service inactive and drops its subscriptions; the thread goes with the service.
    void shutdown() override;

    void addTrigger(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);

private:
    Poco::Logger& logger_;
    std::unique_ptr<PlaceWatchPrivate> d;
};

// "PlaceWatch.AddTrigger" and "PlaceWatch.AddTriggerResult", both 1.0.0.
class PlaceWatchStreamTypeManager : public StreamTypeTableManager
{
public:
    PlaceWatchStreamTypeManager();
};

} // namespace arvolt
