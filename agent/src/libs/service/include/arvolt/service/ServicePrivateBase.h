#pragma once

#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServiceStatusHelper.h>

#include <string>

namespace arvolt {

// What the private part of a service holds for all of its work: the service's logger, the stream
// repository its init takes from the arguments, and the helper that writes the service's status
// stream. A part whose constructor does no more inherits this one: `using
// ServicePrivateBase::ServicePrivateBase;`. As the base, it outlives the part's own members: what
// the part owns has gone before the status helper it may point at.
class ServicePrivateBase
{
public:
    explicit ServicePrivateBase(Poco::Logger& logger);

    ServicePrivateBase(ServicePrivateBase const&) = delete;
    ServicePrivateBase& operator=(ServicePrivateBase const&) = delete;

protected:
    ~ServicePrivateBase();

    // Keeps the stream repository of the init's arguments.
    void takeStreams(ServiceArgs const& args);
    // Keeps it and points the status helper at the status stream of the service of that type and name.
    void takeStreams(ServiceArgs const& args, std::string const& type, std::string const& name);

    Poco::Logger& logger_;
    core::streamcore::StreamRepository* streams_ = nullptr;
    ServiceStatusHelper status_;
};

} // namespace arvolt
