/*
 * Maps names to service references under one mutex. Registering adds an entry, a lookup hands out
 * a counted pointer that stays usable after the entry is gone, and removal takes the entry out
 * under the lock but drops its reference afterwards.
 */
#include "Poco/OSP/ServiceRegistry.h"

#include <Poco/Exception.h>

namespace Poco {
namespace OSP {

ServiceRegistry::ServiceRegistry() = default;

ServiceRegistry::~ServiceRegistry() = default;

ServiceRef::Ptr ServiceRegistry::registerService(std::string const& name, Service::Ptr service,
                                                 Properties const& properties)
{
    ServiceRef::Ptr ref(new ServiceRef(name, properties, std::move(service)));
    Poco::FastMutex::ScopedLock lock(_mutex);
    // emplace leaves an existing entry alone, so a second registration under a name throws and the
    // first service stays.
    if (!_services.emplace(name, ref).second)
        throw Poco::ExistsException("Service already registered", name);
    return ref;
}

ServiceRef::Ptr ServiceRegistry::findByName(std::string const& name) const
{
    Poco::FastMutex::ScopedLock lock(_mutex);
    auto it = _services.find(name);
    return it == _services.end() ? ServiceRef::Ptr() : it->second;
}

void ServiceRegistry::unregisterService(std::string const& name)
{
    ServiceRef::Ptr released;
    {
        Poco::FastMutex::ScopedLock lock(_mutex);
        auto it = _services.find(name);
        if (it == _services.end())
            return;
        released = it->second;
        _services.erase(it);
    }
    // The service may die here, outside the lock, so its destructor can use the registry.
}

void ServiceRegistry::unregisterService(ServiceRef::Ptr ref)
{
    if (ref.isNull())
        return;
    ServiceRef::Ptr released;
    {
        Poco::FastMutex::ScopedLock lock(_mutex);
        auto it = _services.find(ref->name());
        // Only the entry that holds this very reference goes: a stale one, whose name was
        // registered anew, leaves the newer service in place.
        if (it == _services.end() || it->second != ref)
            return;
        released = it->second;
        _services.erase(it);
    }
}

// The result is a copy, so callers can register or unregister while going through it.
std::vector<std::string> ServiceRegistry::names() const
{
    Poco::FastMutex::ScopedLock lock(_mutex);
    std::vector<std::string> result;
    for (auto const& entry : _services)
        result.push_back(entry.first);
    return result;
}

} // namespace OSP
} // namespace Poco
