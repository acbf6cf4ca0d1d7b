#pragma once

#include "Callback.h"

#include <arvolt/service/ServiceForward.h>

#include <memory>
#include <vector>

namespace arvolt {

class Workflow;

// A workflow's subscriptions: one callback per subscription, subscribed to its stream.
class ExecutionTrigger
{
public:
    ExecutionTrigger(core::streamcore::StreamRepository* streams, Workflow* workflow);
    // Unsubscribes every callback.
    ~ExecutionTrigger();

    ExecutionTrigger(ExecutionTrigger const&) = delete;
    ExecutionTrigger& operator=(ExecutionTrigger const&) = delete;

    // Subscribes a callback per subscription; a missing stream undoes them and throws
    // std::invalid_argument.
    void subscribe();
    void setExecutionTrigger(Callback::EngineLink const& delegate);
    void removeExecutionTrigger();
    void cleanup();

private:
    core::streamcore::StreamRepository* streams;
    Workflow* workflow;
    std::vector<std::shared_ptr<Callback>> callbacks;
};

} // namespace arvolt
