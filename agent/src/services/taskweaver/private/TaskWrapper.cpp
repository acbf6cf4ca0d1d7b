/*
 * Runs a workflow's context as a Poco task and forwards cancellation to it.
 */
#include "TaskWrapper.h"

#include "ExecutionContext.h"

namespace arvolt {

// The context must not be null: its id is read for the base class before the member takes
// ownership.
TaskWrapper::TaskWrapper(ExecutionContext* context) : Poco::Task(context->getWorkflowId()), context(context)
{
}

// Defined here because unique_ptr needs the complete ExecutionContext to delete it.
TaskWrapper::~TaskWrapper() = default;

void TaskWrapper::runTask()
{
    context->run();
}

void TaskWrapper::cancel()
{
    context->requestCancellation();
    Poco::Task::cancel();
}

} // namespace arvolt
