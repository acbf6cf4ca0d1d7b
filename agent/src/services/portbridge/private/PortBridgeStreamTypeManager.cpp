#include "PortBridgeStreamTypeManager.h"

#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>

namespace arvolt {

using utils::Version;

PortBridgeStreamTypeManager::~PortBridgeStreamTypeManager() = default;

void PortBridgeStreamTypeManager::add(core::streamcore::StreamTypeCollectionGroup& group) const
{
    group.Add("configOptions")
        ->Add(Version(1, 0, 0))
        ->Add("domainId", BaseType::String, 1)
        .Add("devicePassword", BaseType::String, 1);
    group.Add("securityContextInfo")
        ->Add(Version(1, 0, 0))
        ->Add("certificate", BaseType::String, 1)
        .Add("privateKey", BaseType::String, 1)
        .Add("privateKeyPassPhrase", BaseType::String, 1);
    group.Add("methodResult")
        ->Add(Version(1, 0, 0))
        ->Add("Status", BaseType::Bool, 1)
        .Add("ErrorMessage", BaseType::String, 1);
}

void PortBridgeStreamTypeManager::remove(core::streamcore::StreamTypeCollectionGroup& group) const
{
    for (char const* name : {"configOptions", "securityContextInfo", "methodResult"}) {
        group.Get(name).Remove(Version(1, 0, 0));
    }
}

} // namespace arvolt
