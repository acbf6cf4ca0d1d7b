#pragma once

#include <arvolt/service/ServiceArgs.h>

#include <memory>

namespace Poco {
class Logger;
}

namespace arvolt {

class MemberRepository;
class StateAccessor;

namespace core {
namespace serialization {
class INode;
}
namespace streamcore {
class StreamTypeRepository;
}
} // namespace core

// Base class of every service. The repository creates an instance and calls, once each and in
// this order: setStateAccessor, preInit and setMembers, init (the forms taking the member
// repository); shutdown before the instance is destroyed. An exception from any of them fails the
// creation.
class Service
{
public:
    using INode = core::serialization::INode;
    using StreamTypeRepository = core::streamcore::StreamTypeRepository;

    explicit Service(Poco::Logger& logger);
    virtual ~Service();

    Service(Service const&) = delete;
    Service& operator=(Service const&) = delete;

    // Publishes methods and member streams. The base publishes nothing.
    virtual void setMembers(MemberRepository& members, StreamTypeRepository const& types);
    // The base versions do nothing.
    virtual void preInit(INode const& node, ServiceArgs const& args);
    virtual void init(INode const& node, ServiceArgs const& args);
    // The base keeps a copy of the configuration node for serialize(), then calls preInit(node, args).
    virtual void preInit(INode const& node, ServiceArgs const& args, MemberRepository& members);
    // The base calls init(node, args).
    virtual void init(INode const& node, ServiceArgs const& args, MemberRepository& members);
    virtual void setStateAccessor(StateAccessor& accessor);
    // The base does nothing.
    virtual void shutdown();
    // The base writes back the configuration node it was initialised with, all but its "Name" and
    // "Type", which the service descriptor writes.
    virtual void serialize(INode& node) const;

    Poco::Logger& getLogger() const;

private:
    class ServicePrivate;

    Poco::Logger& logger_;
    std::unique_ptr<ServicePrivate> d;
};

} // namespace arvolt
