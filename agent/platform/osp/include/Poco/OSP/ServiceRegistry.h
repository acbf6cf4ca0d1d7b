#pragma once

#include "Poco/OSP/Properties.h"
#include "Poco/OSP/Service.h"
#include "Poco/OSP/ServiceRef.h"

#include <Poco/Mutex.h>

#include <map>
#include <string>
#include <vector>

namespace Poco {
namespace OSP {

// Services by unique name; shared by all bundles of one framework, safe to call from any thread.
class ServiceRegistry
{
public:
    ServiceRegistry();
    ~ServiceRegistry();
    ServiceRegistry(ServiceRegistry const&) = delete;
    ServiceRegistry& operator=(ServiceRegistry const&) = delete;

    // A name that is taken throws Poco::ExistsException.
    ServiceRef::Ptr registerService(std::string const& name, Service::Ptr service,
                                    Properties const& properties);
    // Null when the name is unknown.
    ServiceRef::Ptr findByName(std::string const& name) const;
    // Unknown names are ignored.
    void unregisterService(std::string const& name);
    void unregisterService(ServiceRef::Ptr ref);
    std::vector<std::string> names() const;

private:
    mutable Poco::FastMutex _mutex;
    std::map<std::string, ServiceRef::Ptr> _services;
};

} // namespace OSP
} // namespace Poco
