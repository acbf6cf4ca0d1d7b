#pragma once

#include <Poco/Task.h>

#include <memory>

namespace arvolt {

class ExecutionContext;

// One run as a task named after its workflow's id; it owns the run's context.
class TaskWrapper : public Poco::Task
{
public:
    // Takes the context over.
    explicit TaskWrapper(ExecutionContext* context);
    ~TaskWrapper() override;

    void runTask() override;
    // Asks the script to stop, then marks the task cancelled.
    void cancel() override;

private:
    std::unique_ptr<ExecutionContext> context;
};

} // namespace arvolt
