#include "BrokerLinkStreamTypeManager.h"

#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>

namespace arvolt {

using utils::Version;

void BrokerLinkStreamTypeManager::add(core::streamcore::StreamTypeCollectionGroup& group) const
{
    group.Add("ProxyParams")
        ->Add(Version(1, 1, 0))
        ->Add("stream_name", BaseType::String, 1)
        .Add("topic", BaseType::String, 1)
        .Add("pipeline", BaseType::String, 1)
        .Add("topic_qos", BaseType::Int32, 1)
        .Add("retained", BaseType::Bool, 1)
        .Add("is_write_only", BaseType::Bool, 1)
        .Add("rule", BaseType::String, 1);
    group.Add("RegisterFunctionParams")
        ->Add(Version(1, 0, 0))
        ->Add("MethodName", BaseType::String, 1)
        .Add("InputStreamName", BaseType::String, 1)
        .Add("SubscriptionRule", BaseType::String, 1)
        .Add("OutputStreamName", BaseType::String, 1);
    group.Add("UnregisterFunctionParams")
        ->Add(Version(1, 0, 0))
        ->Add("MethodName", BaseType::String, 1)
        .Add("InputStreamName", BaseType::String, 1);
}

void BrokerLinkStreamTypeManager::remove(core::streamcore::StreamTypeCollectionGroup& group) const
{
    group.Get("ProxyParams").Remove(Version(1, 1, 0));
    group.Get("RegisterFunctionParams").Remove(Version(1, 0, 0));
    group.Get("UnregisterFunctionParams").Remove(Version(1, 0, 0));
}

} // namespace arvolt
