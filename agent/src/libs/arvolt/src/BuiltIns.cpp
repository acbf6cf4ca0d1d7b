/*
 * Registers the stream types an agent starts with and then creates its first streams from them.
 * The types come from one table holding a name, a version, the entries and a flag that ties a type
 * to remote logging. addBuiltInStreamTypes has to run before addBuiltInStreams on the same type
 * repository, because the second looks the types up by name. The two streams that describe the
 * client get a first sample at once; the others start without one.
 */
#include "BuiltIns.h"

#include <arvolt/core/RemoteChannel.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <initializer_list>
#include <utility>

namespace arvolt {
namespace core {

namespace {

using arvolt::BaseType;
using streamcore::Sample;
using streamcore::StreamType;
using utils::Version;

struct TypeSpec
{
    char const* name;
    Version version;
    // The list refers to an array that lives as long as the specs array it is initialised in; a
    // TypeSpec copied out of addBuiltInStreamTypes would keep a dangling list.
    std::initializer_list<std::pair<char const*, BaseType>> entries;
    bool remoteOnly;
};

StreamType* newestType(streamcore::StreamTypeRepository const& types, std::string const& name)
{
    return types.Get(name).Get(Version::Latest());
}

// Nothing here deletes the stream: each caller passes the raw pointer straight to add.
HistoryStream* newStream(streamcore::StreamTypeRepository const& types, std::string const& typeName)
{
    return new HistoryStream(newestType(types, typeName), 1);
}

} // namespace

void addBuiltInStreamTypes(streamcore::StreamTypeRepository& types, LogType logType)
{
    TypeSpec const specs[] = {
        {"BaseClientInfo", Version(1, 0, 0), {{"ClientId", BaseType::String}}, false},
        {"ClientInfo",
         Version(1, 0, 0),
         {{"ClientName", BaseType::String},
          {"Vendor", BaseType::String},
          {"FileVersion", BaseType::String},
          {"ProductVersion", BaseType::String}},
         false},
        {"GlobalConfig", Version(1, 0, 0), {{"Content", BaseType::String}}, false},
        {"RemoteLogger",
         Version(1, 0, 0),
         {{"TimeStamp", BaseType::String}, {"LogLevel", BaseType::String}, {"LogMessage", BaseType::String}},
         true},
        {"ServiceStatus", Version(1, 0, 0), {{"Active", BaseType::Bool}}, false},
        {"ServiceStatus",
         Version(2, 0, 0),
         {{"Active", BaseType::Bool}, {"ErrNo", BaseType::Int8}, {"ErrDescription", BaseType::String}},
         false},
        {"BundleDeployment",
         Version(1, 0, 0),
         {{"Id", BaseType::String},
          {"Command", BaseType::UInt32},
          {"Version", BaseType::String},
          {"Name", BaseType::String},
          {"Payload", BaseType::String}},
         false},
        {"BundleDeploymentReport",
         Version(1, 0, 0),
         {{"RequestID", BaseType::String},
          {"RetCode", BaseType::Int32},
          {"RetDescription", BaseType::String}},
         false},
    };
    // Null outranks Remote: with both set the flag is false and the loop skips RemoteLogger, while
    // the other types are registered for any log type.
    bool const remote = contains(logType, LogType::Remote) && !contains(logType, LogType::Null);
    for (auto const& spec : specs) {
        if (spec.remoteOnly && !remote) {
            continue;
        }
        // ServiceStatus stands in the table twice, so Add meets that name twice, first for version
        // 1.0.0 and then for 2.0.0 with two more entries.
        StreamType* type = types.Add(spec.name)->Add(spec.version);
        for (auto const& [entryName, baseType] : spec.entries) {
            type->Add(entryName, baseType, 1);
        }
    }
}

void addBuiltInStreams(streamcore::StreamRepository& streams, streamcore::StreamTypeRepository const& types,
                       LogType logType, BuiltInIdentity const& identity, RemoteChannel* remoteChannel)
{
    IStream* clientInfo = streams.add("BaseClientInfo", newStream(types, "BaseClientInfo"));
    Sample idSample(clientInfo->streamType());
    idSample.Set(idSample.EntryId("ClientId"), identity.clientId);
    clientInfo->pushNew(idSample, CallerId());

    // Install and uninstall commands find an agent by this group name: they turn the target UUID
    // into text and look for a group called exactly that.
    streamcore::StreamGroup* group = streams.AddGroup(identity.clientId);
    if (remoteChannel != nullptr && contains(logType, LogType::Remote)) {
        // The channel drops log lines until it has a stream, so what is logged before this call
        // does not reach RemoteLogger.
        remoteChannel->setStream(group->add("RemoteLogger", newStream(types, "RemoteLogger")));
    }
    group->add("BundleDeployment", newStream(types, "BundleDeployment"));
    group->add("BundleDeploymentReport", newStream(types, "BundleDeploymentReport"));

    IStream* info = group->add("ClientInfo", newStream(types, "ClientInfo"));
    Sample infoSample(info->streamType());
    infoSample.Set(infoSample.EntryId("ClientName"), identity.clientName);
    infoSample.Set(infoSample.EntryId("Vendor"), identity.vendor);
    infoSample.Set(infoSample.EntryId("FileVersion"), identity.version);
    infoSample.Set(infoSample.EntryId("ProductVersion"), identity.version);
    info->pushNew(infoSample, CallerId());

    group->add("GlobalConfig", newStream(types, "GlobalConfig"));
}

} // namespace core
} // namespace arvolt
