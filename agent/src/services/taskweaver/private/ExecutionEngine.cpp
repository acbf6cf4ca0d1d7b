/*
 * Keeps one definition per workflow id and turns each accepted trigger into a pool task that runs
 * a fresh copy of it. addWorkflow parses the XML, registers the subscriptions, links them to
 * onTriggered and stores the definition through runStep; later pushes enter runStep by way of
 * onTriggered. Adds and removes are serialised by changeMutex, while the second mutex covers just
 * the definitions map, so a push does not wait for a whole change.
 */
#include "ExecutionEngine.h"

#include "ConfigParser.h"
#include "CustomTaskManager.h"
#include "ExecutionContext.h"
#include "ExecutionTriggeredEventArgs.h"
#include "TaskWrapper.h"
#include "TriggersManager.h"
#include "Workflow.h"

#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/UUID.h>

#include <unordered_map>

namespace arvolt {

class ExecutionEngine::ExecutionEnginePrivate
{
public:
    ExecutionEnginePrivate(Poco::Logger& logger, Poco::UUID const& clientId,
                           core::streamcore::StreamRepository* streams,
                           core::streamcore::StreamTypeRepository* types, int threadCount)
        : logger(&logger), clientId(clientId), streams(streams), types(types),
          taskManager(threadCount, logger), triggersManager(streams)
    {
    }

    ~ExecutionEnginePrivate()
    {
        // The runs end here, while the other members still exist. An exception leaving a
        // destructor would terminate the program, so it is logged instead.
        try {
            taskManager.terminate();
        } catch (std::exception const& e) {
            logger->error(e.what());
        }
    }

    // The workflow is taken over when its id is new, and discarded when the id is known under
    // another object.
    void runStep(Workflow* workflow, bool run, core::streamcore::Sample const* sample,
                 std::string const* streamName)
    {
        // Shared ownership keeps the definition alive for the copy below even if removeWorkflow
        // erases its map entry meanwhile.
        std::shared_ptr<ExecutionContext> definition;
        {
            Poco::FastMutex::ScopedLock lock(mutex);
            auto const found = definitions.find(workflow->getId());
            if (found == definitions.end()) {
                std::string const id = workflow->getId();
                definition = std::make_shared<ExecutionContext>(*logger, clientId.toString(), workflow,
                                                                streams, types);
                definitions.emplace(id, definition);
            } else {
                definition = found->second;
                // A push brings the stored object itself, so the addresses match and nothing is
                // deleted. A second add of id "A" brings a new object: it is deleted, and the run
                // uses the first definition. The caller must not touch its pointer afterwards.
                if (definition->workflow() != workflow) {
                    delete workflow;
                }
            }
        }
        if (!run) {
            return;
        }
        // Copied outside the lock because this creates a script heap. With a heap each, runs of
        // one workflow can overlap.
        auto* context = new ExecutionContext(*definition);
        // The sample has to be in before start, since a pool thread may begin the script at once.
        // Runs started by addWorkflow have none.
        if (sample != nullptr && streamName != nullptr) {
            context->addSample(sample, *streamName);
        }
        // With the waiting queue full, start releases the task and throws, and the exception
        // leaves runStep.
        taskManager.start(new TaskWrapper(context));
    }

    void onTriggered(void const*, ExecutionTriggeredEventArgs& args)
    {
        runStep(args.workflow, true, args.sample, args.streamName);
    }

    Poco::Logger* logger;
    Poco::UUID clientId;
    Poco::FastMutex mutex;
    // One add or remove at a time, so that a workflow's trigger and definition change together.
    Poco::FastMutex changeMutex;
    std::unordered_map<std::string, std::shared_ptr<ExecutionContext>> definitions;
    core::streamcore::StreamRepository* streams;
    core::streamcore::StreamTypeRepository* types;
    CustomTaskManager taskManager;
    TriggersManager triggersManager;
};

ExecutionEngine::ExecutionEngine(Poco::Logger& logger, Poco::UUID const& clientId,
                                 core::streamcore::StreamRepository* streams,
                                 core::streamcore::StreamTypeRepository* types, int threadCount)
    : d(std::make_unique<ExecutionEnginePrivate>(logger, clientId, streams, types, threadCount))
{
}

ExecutionEngine::~ExecutionEngine() = default;

void ExecutionEngine::addWorkflow(std::string const& xml)
{
    std::unique_ptr<Workflow> workflow = ConfigParser().parseWorkflow(*d->logger, xml);
    Poco::FastMutex::ScopedLock change(d->changeMutex);
    std::shared_ptr<ExecutionTrigger> trigger = d->triggersManager.addTrigger(workflow.get());
    // Decided before runStep, which may delete the workflow. With no subscriptions it runs now;
    // with two and no execute-on-load it is only stored.
    bool const run = workflow->getSubscriptions().getNumSubscriptions() == 0 || workflow->getExecuteOnLoad();
    Workflow* added = workflow.release();
    // From here a push may reach onTriggered before the next line does. Either call can store the
    // definition, as both pass the same pointer.
    trigger->setExecutionTrigger(Poco::delegate(d.get(), &ExecutionEnginePrivate::onTriggered));
    d->runStep(added, run, nullptr, nullptr);
}

void ExecutionEngine::removeWorkflow(std::string const& xml)
{
    std::string const id = ConfigParser().parseWorkflow(*d->logger, xml)->getId();
    Poco::FastMutex::ScopedLock change(d->changeMutex);
    // The order matters: without its trigger the workflow gets no new runs from pushes, then the
    // present ones are stopped. The definition goes last because it owns the workflow that the
    // trigger's cleanup reads. The map lock is taken after the wait, so other workflows' pushes
    // are not held up.
    d->triggersManager.removeTrigger(id);
    d->taskManager.stop(id);
    Poco::FastMutex::ScopedLock lock(d->mutex);
    d->definitions.erase(id);
}

void ExecutionEngine::addThreadPoolSize(int n)
{
    d->taskManager.increaseCapacity(n);
}

std::size_t ExecutionEngine::runningCount() const
{
    return d->taskManager.runningCount();
}

std::size_t ExecutionEngine::waitingCount() const
{
    return d->taskManager.waitingCount();
}

} // namespace arvolt
