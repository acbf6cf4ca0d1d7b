/*
 * Composes the messages of the service exceptions from the names or reasons passed in.
 * Initialisation and service lookup failures derive from std::runtime_error, while creation and
 * method lookup failures derive from BaseException, so a handler has to pick the matching base.
 */
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/StateAccessor.h>

namespace arvolt {

StateAccessor::~StateAccessor() = default;

ServiceInitException::ServiceInitException(std::string reason)
    : std::runtime_error("Service initialization failed. Reason: " + reason)
{
}

ServiceInitException::~ServiceInitException() = default;

ServiceNotFoundException::ServiceNotFoundException(std::string const& name)
    : std::runtime_error("Could not find service with name '" + name + "'.")
{
}

ServiceNotFoundException::~ServiceNotFoundException() = default;

// The message is taken unchanged, since the callers in the service repository already name the
// service or type in it.
ServiceCreationException::ServiceCreationException(std::string const& message) : BaseException(message) {}

ServiceCreationException::~ServiceCreationException() = default;

MethodNotFoundException::MethodNotFoundException(std::string const& method, std::string const& service)
    : BaseException("Could not find method '" + method + "' of service '" + service + "'.")
{
}

MethodNotFoundException::~MethodNotFoundException() = default;

} // namespace arvolt
