/*
 * Sends install and uninstall commands to an agent by pushing a sample into the BundleDeployment
 * stream of the group named after the agent's UUID. Both commands create a request id, look up the
 * target's stream and share pushCommand to fill the sample. They return once the sample is pushed
 * and do not wait for the agent to act on it, so the id says nothing about success.
 */
#include "RemoteBundleCommands.h"

#include <arvolt/core/BundleCommandExceptions.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/UUIDGenerator.h>

namespace arvolt {
namespace core {

namespace {

// The numbers travel in the UInt32 entry "Command", so sender and receiver must agree on them.
enum DeploymentCommand : unsigned { Install = 1, Uninstall = 2 };

std::string readBundleFile(std::string const& path)
{
    // An empty path or a directory would otherwise pass as an empty archive.
    if (path.empty() || !Poco::File(path).exists() || !Poco::File(path).isFile()) {
        throw BundleFileNotFoundException(path);
    }
    std::string bytes;
    try {
        Poco::FileInputStream in(path, std::ios::in | std::ios::binary);
        Poco::StreamCopier::copyToString(in, bytes, 8192);
        // Reading to the end of the file sets the eof and fail bits as well, so bad() alone tells
        // a real read error from a normal end.
        if (in.bad()) {
            throw BundleFileNotFoundException(path);
        }
    } catch (Poco::FileException const&) {
        throw BundleFileNotFoundException(path);
    }
    return bytes;
}

IStream& deploymentStream(streamcore::StreamRepository const& streams, Poco::UUID const& target)
{
    // toString gives the canonical lower-case form, so a target typed in capitals still finds its
    // group after parseTargetUuid.
    std::string const group = target.toString();
    streamcore::StreamGroup* targetGroup = streams.GetGroupPtr(group);
    if (targetGroup == nullptr) {
        throw UuidNotFoundException(group);
    }
    return targetGroup->get("BundleDeployment");
}

// The sample has the same five entries for both commands. Install leaves name and version empty,
// uninstall leaves the payload empty.
void pushCommand(IStream& stream, Poco::UUID const& requestId, DeploymentCommand command,
                 std::string const& payload, std::string const& name, std::string const& version)
{
    streamcore::Sample sample(stream.streamType());
    sample.Set(sample.EntryId("Id"), requestId.toString());
    sample.Set(sample.EntryId("Command"), 0, static_cast<unsigned>(command));
    sample.Set(sample.EntryId("Payload"), payload);
    sample.Set(sample.EntryId("Name"), name);
    sample.Set(sample.EntryId("Version"), version);
    stream.pushNew(sample, CallerId());
}

} // namespace

Poco::UUID parseTargetUuid(std::string const& text)
{
    Poco::UUID uuid;
    if (!uuid.tryParse(text)) {
        throw UuidNotFoundException(text);
    }
    return uuid;
}

Poco::UUID installRemoteBundle(streamcore::StreamRepository const& streams, std::string const& bundleFile,
                               Poco::UUID const& target)
{
    // The file is read before the target is looked up: when both are wrong, the caller gets
    // BundleFileNotFoundException, and nothing has been pushed.
    std::string const payload = readBundleFile(bundleFile);
    Poco::UUID const requestId = Poco::UUIDGenerator::defaultGenerator().createRandom();
    IStream& stream = deploymentStream(streams, target);
    pushCommand(stream, requestId, Install, payload, std::string(), std::string());
    return requestId;
}

Poco::UUID uninstallRemoteBundle(streamcore::StreamRepository const& streams, std::string const& name,
                                 std::string const& version, Poco::UUID const& target)
{
    Poco::UUID const requestId = Poco::UUIDGenerator::defaultGenerator().createRandom();
    IStream& stream = deploymentStream(streams, target);
    pushCommand(stream, requestId, Uninstall, std::string(), name, version);
    return requestId;
}

} // namespace core
} // namespace arvolt
