#pragma once

#include "ExecutionTrigger.h"

#include <Poco/Mutex.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace arvolt {

// The triggers of every added workflow, by workflow id.
class TriggersManager
{
public:
    explicit TriggersManager(core::streamcore::StreamRepository* streams);
    // Unlinks every trigger, then unsubscribes them.
    ~TriggersManager();

    TriggersManager(TriggersManager const&) = delete;
    TriggersManager& operator=(TriggersManager const&) = delete;

    // The trigger of a known id stays, and the new one goes; a missing stream throws.
    std::shared_ptr<ExecutionTrigger> addTrigger(Workflow* workflow);
    void removeTrigger(std::string const& id);

private:
    std::unordered_map<std::string, std::shared_ptr<ExecutionTrigger>> triggers;
    core::streamcore::StreamRepository* streams;
    Poco::FastMutex mutex;
};

} // namespace arvolt
