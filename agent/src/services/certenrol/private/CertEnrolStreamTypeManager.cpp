#include "CertEnrolStreamTypeManager.h"

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>

namespace arvolt {

namespace {

utils::Version const typeVersion(1, 0, 0);

} // namespace

void CertEnrolStreamTypeManager::add(core::streamcore::StreamTypeCollectionGroup& group) const
{
    group.Add("AddTrigger")
        ->Add(typeVersion)
        ->Add("Stream", BaseType::String, 1)
        .Add("Rule", BaseType::String, 1);
    group.Add("AddTriggerResult")
        ->Add(typeVersion)
        ->Add("Status", BaseType::Bool, 1)
        .Add("ErrorMessage", BaseType::String, 1);
}

void CertEnrolStreamTypeManager::remove(core::streamcore::StreamTypeCollectionGroup& group) const
{
    for (char const* name : {"AddTrigger", "AddTriggerResult"}) {
        if (auto* collection = group.GetPtr(name)) {
            collection->Remove(typeVersion);
        }
    }
}

} // namespace arvolt
