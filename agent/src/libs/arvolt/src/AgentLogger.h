#pragma once

#include <arvolt/core/LogType.h>
#include <arvolt/core/RemoteChannel.h>

#include <string>

namespace Poco {
class Logger;
}

namespace arvolt {
namespace core {

// Gives the logger of that name a new channel chain (pattern formatter over the destinations of
// the log type) and the level. `remote` receives the remote channel when the type contains Remote
// and Null is absent, otherwise it is cleared. A type with no destination throws
// std::runtime_error; a file property the file channel refuses throws its Poco exception.
Poco::Logger& initAgentLogger(std::string const& name, int level, LogType type,
                              LogProperties const& properties, RemoteChannel::Ptr& remote);

} // namespace core
} // namespace arvolt
