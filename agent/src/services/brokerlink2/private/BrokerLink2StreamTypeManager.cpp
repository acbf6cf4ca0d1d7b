#include "BrokerLink2StreamTypeManager.h"

#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>

namespace arvolt {

using utils::Version;

void BrokerLink2StreamTypeManager::add(core::streamcore::StreamTypeCollectionGroup& group) const
{
    group.Add("addResource")
        ->Add(Version(1, 0, 0))
        ->Add("stream_name", BaseType::String, 1)
        .Add("topic", BaseType::String, 1)
        .Add("topic_qos", BaseType::Int8, 1)
        .Add("retained", BaseType::Bool, 1)
        .Add("direction", BaseType::UInt8, 1);
    group.Add("methodResult")
        ->Add(Version(1, 0, 0))
        ->Add("Status", BaseType::Bool, 1)
        .Add("ErrorMessage", BaseType::String, 1);
    group.Add("RegisterMethodParams")
        ->Add(Version(1, 0, 0))
        ->Add("MethodName", BaseType::String, 1)
        .Add("InputStreamName", BaseType::String, 1)
        .Add("SubscriptionRule", BaseType::String, 1)
        .Add("OutputStreamName", BaseType::String, 1);
    group.Add("UnregisterMethodParams")
        ->Add(Version(1, 0, 0))
        ->Add("MethodName", BaseType::String, 1)
        .Add("InputStreamName", BaseType::String, 1)
        .Add("SubscriptionRule", BaseType::String, 1);
}

void BrokerLink2StreamTypeManager::remove(core::streamcore::StreamTypeCollectionGroup& group) const
{
    for (char const* name :
         {"addResource", "methodResult", "RegisterMethodParams", "UnregisterMethodParams"}) {
        group.Get(name).Remove(Version(1, 0, 0));
    }
}

} // namespace arvolt
