/*
 * Ties a service instance to its name and a set of properties, taking over the passed pointer.
 */
#include "Poco/OSP/ServiceRef.h"

namespace Poco {
namespace OSP {

ServiceRef::ServiceRef(std::string const& name, Properties const& properties, Service::Ptr instance)
    : _name(name), _properties(properties), _instance(std::move(instance))
{
}

ServiceRef::~ServiceRef() = default;

} // namespace OSP
} // namespace Poco
