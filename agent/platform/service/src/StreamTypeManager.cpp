/*
 * Finds or creates stream type groups and removes them once nothing is left in them; the base
 * manager's add and remove do nothing.
 */
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

namespace arvolt {

using core::streamcore::StreamTypeCollection;
using core::streamcore::StreamTypeCollectionGroup;
using core::streamcore::StreamTypeRepository;

StreamTypeManager::~StreamTypeManager() = default;

void StreamTypeManager::add(StreamTypeCollectionGroup&) const {}

void StreamTypeManager::remove(StreamTypeCollectionGroup&) const {}

StreamTypeCollectionGroup& addStreamTypeGroup(std::string const& name, StreamTypeRepository& repository)
{
    if (StreamTypeCollectionGroup* present = repository.GetRoot().FindGroup(name).lock().get()) {
        return *present;
    }
    return *repository.AddGroup(name);
}

// A subgroup, or a collection with at least one object, keeps the group; collections that are
// themselves empty do not. The reference must not be used after the call, as the group may be
// gone.
void removeStreamTypeGroupIfEmpty(StreamTypeCollectionGroup& group, StreamTypeRepository& repository)
{
    if (!group.ListGroups().empty()) {
        return;
    }
    for (StreamTypeCollection const* collection : group.ListItems()) {
        if (!collection->objects.empty()) {
            return;
        }
    }
    repository.Remove(group.GetFullName());
}

} // namespace arvolt
