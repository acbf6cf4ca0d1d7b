#include "ShellRun.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/utils/Shell.h>

#include <Poco/StringTokenizer.h>

#include <stdexcept>

namespace arvolt {

using namespace configreads;

namespace {

utils::Version const typeVersion(1, 0, 0);
char const* const commandType = "ShellRun.Command";
char const* const resultType = "ShellRun.CommandResult";

void trimLineEnds(std::string& text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
}

} // namespace

class ShellRunPrivate
{
public:
    explicit ShellRunPrivate(Poco::Logger& logger) : logger(logger) {}

    void init(Service::INode const& node, ServiceArgs const&)
    {
        initScript = serializer().Deserialize<std::string>(NodeRef(node)["InitScript"]);
        run(initScript);
    }

    void serialize(Service::INode& node) const
    {
        NodeRef script = NodeRef(&node).AddNode("InitScript", core::serialization::NodeFlag::Element);
        serializer().Serialize(script, initScript, Optional(), StandardErrorHandler());
    }

    struct Outcome
    {
        std::string output;
        std::string error;
        int result = -1;
    };

    // Every command runs, whatever the one before returned; the last one's result counts.
    Outcome run(std::string const& script) const
    {
        Outcome outcome;
        Poco::StringTokenizer const commands(script, ";", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
        for (std::size_t i = 0; i < commands.count(); ++i) {
            outcome.result = utils::callShell(commands[i], shellArgument, outcome.output, outcome.error);
            if (i + 1 < commands.count()) {
                if (trimLineEnds_) {
                    trimLineEnds(outcome.output);
                    trimLineEnds(outcome.error);
                }
                if (!separator.empty()) {
                    outcome.output += separator;
                    outcome.error += separator;
                }
            }
        }
        return outcome;
    }

    Poco::Logger& logger;
    bool const trimLineEnds_ = true;
    std::string initScript;
    std::string const shellArgument;
    std::string const separator;
};

template class ForwardingService<ShellRunPrivate>;

void ShellRun::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    addNativeMethod<ShellRun>(members, "executeCommand", types.Get(commandType).Get(typeVersion),
                              types.Get(resultType).Get(typeVersion), &ShellRun::executeCommand);
}

void ShellRun::executeCommand(Method::StreamGroup&, Method::Inputs const& inputs,
                              Method::Outputs const& outputs)
{
    if (inputs.empty()) {
        throw std::invalid_argument("ShellRun : Input stream cannot be empty inside the executeCommand");
    }
    if (outputs.empty()) {
        throw std::invalid_argument("ShellRun : Output stream cannot be empty inside the executeCommand");
    }
    HistoryStream const* input = inputs[0];
    if (input == nullptr) {
        throw std::runtime_error("ShellRun : Input Script stream does not exist anymore in executeCommand.");
    }
    HistoryStream* output = outputs[0];
    if (output == nullptr) {
        throw std::runtime_error("ShellRun : Output stream does not exist anymore in executeCommand.");
    }
    if (input->empty()) {
        return;
    }
    core::streamcore::Sample const command = input->getLatest();
    ShellRunPrivate::Outcome const outcome = d->run(command.GetString(command.EntryId("script")));

    core::streamcore::Sample result(output->streamType());
    result.Set(result.EntryId("out"), outcome.output);
    result.Set(result.EntryId("error"), outcome.error);
    result.Set(result.EntryId("result"), 0, outcome.result);
    output->pushNew(result, CallerId());
}

ShellRunStreamTypeManager::ShellRunStreamTypeManager()
    : StreamTypeTableManager({
          {"Command", typeVersion, {{"init_script", BaseType::String}, {"script", BaseType::String}}},
          {"CommandResult",
           typeVersion,
           {{"out", BaseType::String}, {"error", BaseType::String}, {"result", BaseType::Int32}}},
      })
{
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::ShellRun, arvolt::ShellRunStreamTypeManager,
                               "arvolt::ShellRunBundleActivator")
