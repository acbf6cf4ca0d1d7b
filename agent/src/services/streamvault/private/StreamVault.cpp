#include "StreamVault.h"

#include "StreamVaultPrivate.h"

#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Data/SQLite/Connector.h>

#include <utility>
#include <vector>

namespace arvolt {

namespace {

utils::Version versionOf(unsigned minor)
{
    return utils::Version(1, static_cast<std::uint8_t>(minor), 0);
}

struct MethodRow
{
    char const* name;
    char const* input;
    unsigned inputMinor;
    char const* output;
    void (StreamVault::*function)(Method::StreamGroup&, Method::Inputs const&, Method::Outputs const&);
};

std::vector<MethodRow> const methodTable = {
    {"CreateBufferedStream", "StreamVault.BufferedStreamCreate", 0, "StreamVault.BufferedStreamCreateResult",
     &StreamVault::createBufferedStream},
    {"CreateBufferedStream", "StreamVault.BufferedStreamCreate", 1, "StreamVault.BufferedStreamCreateResult",
     &StreamVault::createBufferedStream},
    {"AddDowncounter", "StreamVault.DowncounterAdd", 0, "StreamVault.DowncounterAddResult",
     &StreamVault::addDowncounter},
    {"truncateStream", "StreamVault.StreamTruncate", 0, "StreamVault.StreamTruncateResult",
     &StreamVault::truncateStream},
};

// Version 1.1.0 of "BufferedStreamCreate" adds "OutputThrottle" to the entries of 1.0.0.
std::vector<StreamTypeSpec::Entry> bufferedStreamCreateEntries(bool throttled)
{
    std::vector<StreamTypeSpec::Entry> entries{{"Name", BaseType::String},    {"Source", BaseType::String},
                                               {"Observe", BaseType::String}, {"MaxSize", BaseType::UInt32},
                                               {"Thread", BaseType::String},  {"Storage", BaseType::String}};
    if (throttled)
        entries.emplace_back("OutputThrottle", BaseType::String);
    return entries;
}

} // namespace

template class ForwardingService<StreamVaultPrivate>;

StreamVault::StreamVault(Poco::Logger& logger)
    : ForwardingService(logger, std::make_unique<StreamVaultPrivate>(logger))
{
    Poco::Data::SQLite::Connector::registerConnector();
}

void StreamVault::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    for (auto const& row : methodTable) {
        addNativeMethod<StreamVault>(members, row.name, types.Get(row.input).Get(versionOf(row.inputMinor)),
                                     types.Get(row.output).Get(versionOf(0)), row.function);
    }
    d->setRepos(members.streamGroup(), types);
}

void StreamVault::createBufferedStream(Method::StreamGroup& group, Method::Inputs const& inputs,
                                       Method::Outputs const& outputs)
{
    d->createBufferedStream(group, inputs, outputs);
}

void StreamVault::addDowncounter(Method::StreamGroup& group, Method::Inputs const& inputs,
                                 Method::Outputs const& outputs)
{
    d->addDowncounter(group, inputs, outputs);
}

void StreamVault::truncateStream(Method::StreamGroup& group, Method::Inputs const& inputs,
                                 Method::Outputs const& outputs)
{
    d->truncateStream(group, inputs, outputs);
}

std::vector<std::string> StreamVault::threadNames() const
{
    return d->threadNames();
}

StreamVaultStreamTypeManager::StreamVaultStreamTypeManager()
    : StreamTypeTableManager({
          {"BufferedStreamCreate", versionOf(0), bufferedStreamCreateEntries(false)},
          {"BufferedStreamCreate", versionOf(1), bufferedStreamCreateEntries(true)},
          methodResultType("BufferedStreamCreateResult", versionOf(0)),
          {"DowncounterEvent",
           versionOf(0),
           {{"OriginalValue", BaseType::UInt64}, {"CurrentValue", BaseType::UInt64}}},
          {"DowncounterAdd", versionOf(0), textEntries({"Name", "Stream", "Initial", "StreamType"})},
          methodResultType("DowncounterAddResult", versionOf(0)),
          {"StreamTruncate", versionOf(0), {{"Stream", BaseType::String}}},
          methodResultType("StreamTruncateResult", versionOf(0)),
      })
{
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::StreamVault, arvolt::StreamVaultStreamTypeManager,
                               "arvolt::StreamVaultBundleActivator")
