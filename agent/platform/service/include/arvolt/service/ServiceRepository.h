#pragma once

#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ServiceArgs.h>

#include <Poco/Mutex.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Poco {
class Logger;
}

namespace arvolt {

class ServiceDescriptor;

// The running service instances of the agent, by name, in creation order. Its lock guards only the
// list: service code (creation, init, shutdown, methods) runs without it, so a service may create
// or look up other services meanwhile.
class ServiceRepository
{
public:
    using INode = core::serialization::INode;

    explicit ServiceRepository(Poco::Logger& logger);
    // Shuts every service down and releases it, newest first; failures are logged.
    ~ServiceRepository();

    ServiceRepository(ServiceRepository const&) = delete;
    ServiceRepository& operator=(ServiceRepository const&) = delete;

    // Creates every service of the section's "Services", whatever the element names. A service
    // that fails is logged and skipped. These services are written back by the section writer.
    void addAndInit(INode const& section, ServiceArgs const& args);
    // Creates the service of the node's "Type" (the newest version, or the one an optional "Version"
    // names), names it by "Name" and initialises it. Failures throw; a half-made service is shut
    // down and destroyed first.
    std::weak_ptr<ServiceDescriptor> addServiceAndInit(INode const& node, ServiceArgs const& args);

    // ServiceNotFoundException when no instance has that name.
    std::weak_ptr<ServiceDescriptor> service(std::string const& name) const;
    std::vector<std::weak_ptr<ServiceDescriptor>> services() const;
    // Shuts the instance down and drops it; its member streams stay in the stream repository,
    // since other code may still hold them. ServiceNotFoundException for an unknown name.
    void remove(std::string const& name);

    // The configured services (from addAndInit), in creation order, for the section writer.
    std::vector<std::weak_ptr<ServiceDescriptor>> configuredServices() const;

private:
    struct Entry
    {
        std::shared_ptr<ServiceDescriptor> descriptor;
        bool configured;
    };

    std::weak_ptr<ServiceDescriptor> create(INode const& node, ServiceArgs const& args, bool configured);
    void shutdownQuietly(ServiceDescriptor& descriptor) const;

    Poco::Logger& logger_;
    mutable Poco::FastMutex mutex_;
    std::vector<Entry> entries_;
    std::set<std::string> reserved_;
};

namespace core {
namespace serialization {

// Writes "Services" with one "Service" per configured service, in the form addAndInit reads.
// A service whose serialize fails throws SerializationException naming it.
template <>
void Serializer<NodeRef>::SerializePrivate<ServiceRepository>(NodeRef node,
                                                              ServiceRepository const& repository,
                                                              SerializationResult& result) const;

} // namespace serialization
} // namespace core
} // namespace arvolt
