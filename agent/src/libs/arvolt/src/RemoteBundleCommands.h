#pragma once

#include <Poco/UUID.h>

#include <string>

namespace arvolt {
namespace core {
namespace streamcore {
class StreamRepository;
}

// The target's UUID from its text; UuidNotFoundException with the text unchanged when it is none.
Poco::UUID parseTargetUuid(std::string const& text);

// Pushes a command sample into the "BundleDeployment" stream of the target's group and returns
// the command's new request id. A missing or unreadable bundle file gives
// BundleFileNotFoundException, an unknown target UUID UuidNotFoundException.
Poco::UUID installRemoteBundle(streamcore::StreamRepository const& streams, std::string const& bundleFile,
                               Poco::UUID const& target);
Poco::UUID uninstallRemoteBundle(streamcore::StreamRepository const& streams, std::string const& name,
                                 std::string const& version, Poco::UUID const& target);

} // namespace core
} // namespace arvolt
