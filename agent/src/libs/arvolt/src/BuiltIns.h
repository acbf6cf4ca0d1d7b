#pragma once

#include <arvolt/core/LogType.h>

#include <string>

namespace arvolt {
namespace core {

class RemoteChannel;

namespace streamcore {
class StreamRepository;
class StreamTypeRepository;
} // namespace streamcore

// What the built-in streams say about the agent.
struct BuiltInIdentity
{
    std::string clientId; // canonical UUID text; also the name of the per-agent stream group
    std::string clientName;
    std::string vendor;
    std::string version;
};

// The types every agent carries before any configuration is read; "RemoteLogger" only with remote
// logging.
void addBuiltInStreamTypes(streamcore::StreamTypeRepository& types, LogType logType);

// The root stream "BaseClientInfo" and the per-agent streams in the group named by the client id.
// With remote logging the "RemoteLogger" stream is handed to the remote channel.
void addBuiltInStreams(streamcore::StreamRepository& streams, streamcore::StreamTypeRepository const& types,
                       LogType logType, BuiltInIdentity const& identity, RemoteChannel* remoteChannel);

} // namespace core
} // namespace arvolt
