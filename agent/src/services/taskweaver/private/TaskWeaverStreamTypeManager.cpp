#include "TaskWeaverStreamTypeManager.h"

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/utils/Version.h>

namespace arvolt {

namespace {

utils::Version const typeVersion(1, 0, 0);

struct ParameterType
{
    char const* collection;
    char const* entry;
};

ParameterType const parameterTypes[] = {
    {"ValidateWorkflowParams", "workflowFilename"},
    {"AddRemoveWorkflow", "DataString"},
};

} // namespace

void TaskWeaverStreamTypeManager::add(core::streamcore::StreamTypeCollectionGroup& group) const
{
    for (auto const& type : parameterTypes) {
        group.Add(type.collection)->Add(typeVersion)->Add(type.entry, BaseType::String, 1);
    }
}

void TaskWeaverStreamTypeManager::remove(core::streamcore::StreamTypeCollectionGroup& group) const
{
    for (auto const& type : parameterTypes) {
        if (auto* collection = group.GetPtr(type.collection)) {
            collection->Remove(typeVersion);
        }
    }
}

} // namespace arvolt
