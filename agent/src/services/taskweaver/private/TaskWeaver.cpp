/*
 * Connects the service's three methods to the workflow parser and the execution engine. setMembers
 * registers the methods and their input streams; a call then takes one text from its first input's
 * latest sample. Validation parses the file named by that text and needs no engine, while adding
 * and removing pass the text itself to the engine. That engine exists only between init and
 * shutdown, and calls outside this span end with an exception.
 */
#include "TaskWeaver.h"

#include "ConfigParser.h"
#include "ExecutionEngine.h"
#include "TaskWeaverStreamTypeManager.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/utils/Version.h>

#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/UUID.h>

#include <stdexcept>

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::TaskWeaver, arvolt::TaskWeaverStreamTypeManager,
                               "arvolt::TaskWeaverBundleActivator")

namespace arvolt {

using namespace configreads;

namespace {

// The part after the dot must match a type name declared in TaskWeaverStreamTypeManager.
char const* const VALIDATE_TYPE = "TaskWeaver.ValidateWorkflowParams";
char const* const ADD_REMOVE_TYPE = "TaskWeaver.AddRemoveWorkflow";
char const* const WORKFLOW_DIRECTORY_NOTE = "the project's README.md";

Method::StreamType* latestType(core::streamcore::StreamTypeRepository const& types, std::string const& path)
{
    return types.Get(path).Get(utils::Version::Latest());
}

// The text entry of the first input's latest sample, after the input checks.
std::string inputText(Method::Inputs const& inputs, std::string const& method, std::string const& entry)
{
    // The two failures differ in type: no input at all is an invalid_argument, a first input that
    // is null a runtime_error. Further inputs are ignored.
    if (inputs.empty()) {
        throw std::invalid_argument("TaskWeaver: Input stream cannot be empty inside the " + method);
    }
    if (inputs[0] == nullptr) {
        throw std::runtime_error("TaskWeaver: Input stream does not exist anymore in " + method + ".");
    }
    core::streamcore::Sample const latest = inputs[0]->getLatest();
    return latest.GetString(latest.EntryId(entry));
}

} // namespace

class TaskWeaverPrivate
{
public:
    explicit TaskWeaverPrivate(Poco::Logger& logger) : logger(logger) {}

    // The engine is null before init and after shutdown. The returned reference must not be kept,
    // since another init or a shutdown destroys the engine behind it.
    ExecutionEngine& requireEngine(std::string const& method) const
    {
        if (!engine) {
            throw std::runtime_error("TaskWeaver: " + method + " needs an initialised workflow engine.");
        }
        return *engine;
    }

    // May run again on a live service: the new engine is built while the old one still exists. The
    // thread count is read first because the engine's constructor takes it.
    void init(Service::INode const& node, ServiceArgs const& args)
    {
        NodeRef const config(node);
        threadCount = serializer().Deserialize<short>(config["ThreadMaxNumber"], Mandatory(),
                                                      StandardValueErrorHandler<short>(-1));
        // The setting has no effect beyond this warning; its value is not read and initialisation
        // goes on.
        if (config["WorkflowDirectory"].Exists()) {
            logger.warning(
                Poco::format("Configuration <WorkflowDirectory> is outdated. For more information see %s",
                             std::string(WORKFLOW_DIRECTORY_NOTE)));
        }
        streams = args.streamRepository;
        // One UUID identifies both sides: the engine receives it as such, and clientId keeps its
        // text form.
        Poco::UUID const identity = getUUID(*args.streamRepository);
        clientId = identity.toString();
        auto next = std::make_unique<ExecutionEngine>(*args.logger, identity, args.streamRepository,
                                                      args.streamTypeRepository, threadCount);
        // Swapping comes after construction, so if the constructor throws, the previous engine
        // stays in place. After the swap, next holds the old engine and destroys it at the end of
        // the scope.
        std::swap(engine, next);
    }

    void shutdown() { engine.reset(); }

    // Writes the thread count under the same name init reads it from, so the two must be changed
    // together.
    void serialize(Service::INode& node) const
    {
        NodeRef target(&node);
        serializer().Serialize<short>(target.AddNode("ThreadMaxNumber", 2), threadCount, Optional(),
                                      StandardErrorHandler());
    }

    core::streamcore::StreamRepository* streams = nullptr;
    std::unique_ptr<ExecutionEngine> engine;
    short threadCount = -1;
    std::string clientId;
    Poco::Logger& logger;
};

// Instantiated here because TaskWeaverPrivate is complete at this point; the header only declares
// it.
template class ForwardingService<TaskWeaverPrivate>;

// Both types are looked up before anything is registered, so they have to be in the type
// repository by then. Adding and removing share one type, as each takes a single text.
void TaskWeaver::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    Method::StreamType* validateType = latestType(types, VALIDATE_TYPE);
    Method::StreamType* addRemoveType = latestType(types, ADD_REMOVE_TYPE);
    addNativeMethod<TaskWeaver>(members, "ValidateWorkflow", validateType, nullptr,
                                &TaskWeaver::validateWorkflow);
    addNativeMethod<TaskWeaver>(members, "AddWorkflow", addRemoveType, nullptr, &TaskWeaver::addWorkflow);
    addNativeMethod<TaskWeaver>(members, "RemoveWorkflow", addRemoveType, nullptr,
                                &TaskWeaver::removeWorkflow);
    members.addStream("ValidateWorkflowParams", new HistoryStream(validateType, 1));
    members.addStream("AddWorkflow", new HistoryStream(addRemoveType, 1));
    members.addStream("RemoveWorkflow", new HistoryStream(addRemoveType, 1));
}

void TaskWeaver::validateWorkflow(Method::StreamGroup&, Method::Inputs const& inputs, Method::Outputs const&)
{
    validateWorkflowFile(inputText(inputs, "validateWorkflow", "workflowFilename"));
}

// The input is read before the engine is requested, so a bad input is reported even when there is
// no engine.
void TaskWeaver::addWorkflow(Method::StreamGroup&, Method::Inputs const& inputs, Method::Outputs const&)
{
    std::string const xml = inputText(inputs, "addWorkflow", "DataString");
    d->requireEngine("addWorkflow").addWorkflow(xml);
}

void TaskWeaver::removeWorkflow(Method::StreamGroup&, Method::Inputs const& inputs, Method::Outputs const&)
{
    std::string const xml = inputText(inputs, "removeWorkflow", "DataString");
    d->requireEngine("removeWorkflow").removeWorkflow(xml);
}

// Works on the logger and the path alone, which lets a file be checked before init or after
// shutdown.
void TaskWeaver::validateWorkflowFile(std::string const& path)
{
    ConfigParser().parseWorkflowFile(d->logger, path);
}

} // namespace arvolt
