/*
 * Publishes the service's methods and their parameter types, and forwards the work to
 * StreamVaultPrivate. setMembers() binds each row of methodTable to its stream types and hands the
 * repositories on. A method call reads its fields from the latest input sample and then runs the
 * work inside report(), which answers through the outputs. The table, the entry names read by the
 * methods and the types declared by the type manager have to agree, so a change to one usually
 * needs a change to the others.
 */
#include "StreamVault.h"

#include "StreamVaultPrivate.h"

#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <utilh/pushMethodResult.h>

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Logger.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {

using core::streamcore::Sample;

namespace {

// The major version is fixed at 1 and the patch at 0, so versionOf(1) is 1.1.0.
utils::Version versionOf(unsigned minor)
{
    return utils::Version(1, static_cast<std::uint8_t>(minor), 0);
}

// Only the input type has a version column; setMembers() looks up the output type as 1.0.0 for
// every row.
struct MethodRow
{
    char const* name;
    char const* input;
    unsigned inputMinor;
    char const* output;
    NativeMethod<StreamVault>::Function function;
};

// CreateBufferedStream has two rows so that callers can send either version of its input. Both
// lead to the same function, which tells the versions apart by the entries of the sample. The type
// names carry the group prefix "StreamVault." here but not in the type manager's list.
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
    // The entry of 1.1.0 is appended at the end, so the entries of 1.0.0 keep their positions.
    std::vector<StreamTypeSpec::Entry> entries{{"Name", BaseType::String},    {"Source", BaseType::String},
                                               {"Observe", BaseType::String}, {"MaxSize", BaseType::UInt32},
                                               {"Thread", BaseType::String},  {"Storage", BaseType::String}};
    if (throttled)
        entries.emplace_back("OutputThrottle", BaseType::String);
    return entries;
}

// The latest sample of input parameter 0; std::out_of_range without one.
Sample firstInput(Method::Inputs const& inputs)
{
    // A parameter can be present in the list and still be a null pointer, so this is checked apart
    // from the index.
    HistoryStream const* input = inputs.at(0);
    if (input == nullptr)
        throw std::invalid_argument("Input parameter 0 is not connected");
    return input->getLatest();
}

std::string textOf(Sample const& sample, char const* entry)
{
    return sample.GetString(sample.EntryId(entry));
}

// Runs the method's work and answers with its result; a failure nobody could be told of is logged.
template <class Work>
void report(Poco::Logger& logger, char const* method, Method::Outputs const& outputs, Work const& work)
{
    utilh::MethodRun const run = utilh::runMethod(outputs, work);
    if (run.failed && !run.told && logger.warning())
        logger.warning(std::string(method) + " failed: " + run.failure);
}

} // namespace

// The template is instantiated here, where the included headers supply its implementation and the
// full StreamVaultPrivate; the service's own header only forward-declares that class.
template class ForwardingService<StreamVaultPrivate>;

StreamVault::StreamVault(Poco::Logger& logger)
    : ForwardingService(logger, std::make_unique<StreamVaultPrivate>(logger))
{
    // Poco Data can open SQLite sessions only after its connector is registered, so this is done
    // on construction, before a storage can be configured.
    Poco::Data::SQLite::Connector::registerConnector();
}

void StreamVault::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    for (auto const& row : methodTable) {
        // The input and output types are looked up by name and version at this point, so the types
        // of the type manager must already be in the repository.
        addNativeMethod<StreamVault>(members, row.name, types.Get(row.input).Get(versionOf(row.inputMinor)),
                                     types.Get(row.output).Get(versionOf(0)), row.function);
    }
    // This has to happen before init() if a SQLite storage is configured, because init() throws
    // when the group or the types are not set.
    d->setRepos(members.streamGroup(), types);
}

void StreamVault::createBufferedStream(Method::StreamGroup&, Method::Inputs const& inputs,
                                       Method::Outputs const& outputs)
{
    // The input is read before report() starts, here and in the two methods below. A missing
    // parameter is therefore thrown to the caller and not answered through the outputs.
    Sample const input = firstInput(inputs);
    std::string const name = textOf(input, "Name");
    std::string const source = textOf(input, "Source");
    std::string const observe = textOf(input, "Observe");
    unsigned const maxSize = input.GetUInt32(input.EntryId("MaxSize"), 0);
    std::string const thread = textOf(input, "Thread");
    std::string const storage = textOf(input, "Storage");
    // A 1.0.0 sample has no such entry, so it is asked for only if the type has it. The empty
    // string used otherwise makes wrap() return the storage without a throttle.
    std::string const throttle = input.GetStreamType()->EntryExists("OutputThrottle")
                                     ? textOf(input, "OutputThrottle")
                                     : std::string();
    report(getLogger(), "CreateBufferedStream", outputs,
           [&] { d->createBufferedStream(name, source, observe, maxSize, thread, storage, throttle); });
}

void StreamVault::addDowncounter(Method::StreamGroup&, Method::Inputs const& inputs,
                                 Method::Outputs const& outputs)
{
    Sample const input = firstInput(inputs);
    std::string const name = textOf(input, "Name");
    std::string const stream = textOf(input, "Stream");
    std::string const initial = textOf(input, "Initial");
    std::string const streamClass = textOf(input, "StreamType");
    report(getLogger(), "AddDowncounter", outputs,
           [&] { d->addDowncounter(name, stream, initial, streamClass); });
}

void StreamVault::truncateStream(Method::StreamGroup&, Method::Inputs const& inputs,
                                 Method::Outputs const& outputs)
{
    // The temporary sample lives until the end of this statement, which is enough because textOf()
    // returns a string of its own.
    std::string const stream = textOf(firstInput(inputs), "Stream");
    report(getLogger(), "truncateStream", outputs, [&] { d->truncateStream(stream); });
}

std::vector<std::string> StreamVault::threadNames() const
{
    return d->threadNames();
}

// BufferedStreamCreate is declared once for each version, and each needs its own row in
// methodTable to be callable. An entry renamed here must be renamed in the method that reads it,
// since textOf() looks entries up by name at run time.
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

// The manifest stands outside the namespace, so the class names are given in full.
ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::StreamVault, arvolt::StreamVaultStreamTypeManager,
                               "arvolt::StreamVaultBundleActivator")
