/*
 * Pairs a workflow with a script engine and turns a stored definition into separate runs by
 * copying it. The public constructor leaves the engine without a heap; only copying or assigning
 * prepares one, so run() belongs on a copy. The workflow drives the engine during run(), while
 * requestCancellation may reach the same engine from another thread.
 */
#include "ExecutionContext.h"

#include "DuktapeJSEngine.h"
#include "Workflow.h"

#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/UUID.h>

namespace arvolt {

class ExecutionContext::ExecutionContextPrivate
{
public:
    ExecutionContextPrivate(Poco::Logger& logger, std::string const& clientId, StreamRepository* streams,
                            StreamTypeRepository* types, std::unique_ptr<Workflow> workflow)
        : logger(logger), clientId(clientId), streams(streams), types(types),
          engine(std::make_unique<DuktapeJSEngine>(logger)), workflow(std::move(workflow))
    {
    }

    // A run's copy: the same workflow and repositories, and a heap made ready for the script.
    std::unique_ptr<ExecutionContextPrivate> copy() const
    {
        // A deep copy lets a run go on with its own workflow after the definition is erased or
        // replaced.
        std::unique_ptr<Workflow> workflowCopy = workflow ? std::make_unique<Workflow>(*workflow) : nullptr;
        auto result = std::make_unique<ExecutionContextPrivate>(logger, clientId, streams, types,
                                                                std::move(workflowCopy));
        // Throws when no heap can be created, and the exception leaves the copy constructor or the
        // assignment.
        result->engine->initializeJSContext(clientId, streams, types);
        return result;
    }

    Poco::Logger& logger;
    std::string clientId;
    StreamRepository* streams;
    StreamTypeRepository* types;
    // Guards addSample and getWorkflowId. run and requestCancellation do not take it.
    mutable Poco::FastMutex mutex;
    std::unique_ptr<IScriptEngine> engine;
    std::unique_ptr<Workflow> workflow;
};

ExecutionContext::ExecutionContext(Poco::Logger& logger, std::string const& clientId, Workflow* workflow,
                                   StreamRepository* streams, StreamTypeRepository* types)
    : d(std::make_unique<ExecutionContextPrivate>(logger, clientId, streams, types,
                                                  std::unique_ptr<Workflow>(workflow)))
{
}

ExecutionContext::ExecutionContext(ExecutionContext const& other) : d(other.d->copy()) {}

ExecutionContext& ExecutionContext::operator=(ExecutionContext const& other)
{
    if (this != &other) {
        // The copy is built before the current state is touched, so a failure here leaves the
        // target as it was.
        std::unique_ptr<ExecutionContextPrivate> replacement = other.d->copy();
        d->engine->cancelExecution();
        d = std::move(replacement);
    }
    return *this;
}

ExecutionContext::~ExecutionContext()
{
    // Enters the key in the cancellation list; the engine's destructor, which follows when d goes,
    // takes it out again.
    d->engine->cancelExecution();
}

void ExecutionContext::run()
{
    if (!d->workflow) {
        return;
    }
    ExecutionResult const result = d->workflow->executeWorkflow(*d->engine);
    if (result.failed) {
        d->logger.error(Poco::format("Execution of workflow '%s' was not successful. Reason: %s",
                                     d->workflow->getId(), result.message));
    }
}

void ExecutionContext::addSample(core::streamcore::Sample const* sample, std::string const& streamName)
{
    Poco::FastMutex::ScopedLock lock(d->mutex);
    d->engine->addSample(sample, streamName);
}

std::string ExecutionContext::getWorkflowId() const
{
    Poco::FastMutex::ScopedLock lock(d->mutex);
    return d->workflow ? d->workflow->getId() : "invalid id, no workflow";
}

void ExecutionContext::requestCancellation()
{
    // Needs no lock of its own: the engine guards its key with JSHelper's mutex, and its flag is
    // atomic.
    d->engine->cancelExecution();
}

Workflow const* ExecutionContext::workflow() const
{
    // Ownership stays here. ExecutionEngine compares this address to tell the stored workflow from
    // another object with the same id.
    return d->workflow.get();
}

} // namespace arvolt
