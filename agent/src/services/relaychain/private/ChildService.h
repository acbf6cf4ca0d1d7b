#pragma once

#include <arvolt/service/ServiceArgs.h>

#include <exception>
#include <functional>
#include <string>

namespace arvolt {

// The ServiceArgs a role hands its child instances: its own repositories and the service's logger.
ServiceArgs childArgs(ServiceArgs const& args, Poco::Logger& logger);

// Re-initialises the running instance of that name from the configuration text, or creates it through
// the service repository when there is none. False when it could not: after `failed` was told the
// exception, or silently for an empty handle.
bool startChildService(std::string const& configuration, std::string const& instanceName,
                       ServiceArgs const& args, std::function<void(std::exception const&)> const& failed);

} // namespace arvolt
