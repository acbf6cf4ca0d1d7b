#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/ServiceBuiltAtInit.h>
#include <arvolt/service/StreamTypeTable.h>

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
// stream and repeated after the "Retry" delay. Each init starts anew; shutdown reports the service
// inactive and drops its subscriptions, and the thread goes with the service.
class PlaceWatch : public ServiceBuiltAtInit<PlaceWatchPrivate>
{
public:
    explicit PlaceWatch(Poco::Logger& logger);

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;

    void addTrigger(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);
};

// "PlaceWatch.AddTrigger" and "PlaceWatch.AddTriggerResult", both 1.0.0.
class PlaceWatchStreamTypeManager : public StreamTypeTableManager
{
public:
    PlaceWatchStreamTypeManager();
};

} // namespace arvolt
