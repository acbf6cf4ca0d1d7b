#include "TriggersManager.h"

#include "Workflow.h"

namespace arvolt {

TriggersManager::TriggersManager(core::streamcore::StreamRepository* streams) : streams(streams) {}

TriggersManager::~TriggersManager()
{
    Poco::FastMutex::ScopedLock lock(mutex);
    for (auto const& entry : triggers) {
        entry.second->removeExecutionTrigger();
    }
    triggers.clear();
}

std::shared_ptr<ExecutionTrigger> TriggersManager::addTrigger(Workflow* workflow)
{
    Poco::FastMutex::ScopedLock lock(mutex);
    auto trigger = std::make_shared<ExecutionTrigger>(streams, workflow);
    trigger->subscribe();
    auto const inserted = triggers.emplace(workflow->getId(), trigger);
    return inserted.first->second;
}

void TriggersManager::removeTrigger(std::string const& id)
{
    Poco::FastMutex::ScopedLock lock(mutex);
    auto const found = triggers.find(id);
    if (found == triggers.end()) {
        return;
    }
    found->second->removeExecutionTrigger();
    // The trigger unsubscribes as it goes, under the lock, so a re-add of the id meets no old callback.
    triggers.erase(found);
}

} // namespace arvolt
