/*
 * Hands the base class a fixed table of stream types, built once at construction, which describes
 * the inputs and results of the service's methods entry by entry.
 */
#include "BrokerLink2StreamTypeManager.h"

#include "MethodTrigger.h"

namespace arvolt {

namespace {

// Goes to the types built here except RegisterMethodParams, whose helper is called without a
// version.
utils::Version const typeVersion(1, 0, 0);

} // namespace

BrokerLink2StreamTypeManager::BrokerLink2StreamTypeManager()
    : StreamTypeTableManager({
          {"addResource",
           typeVersion,
           {{"stream_name", BaseType::String},
            {"topic", BaseType::String},
            {"topic_qos", BaseType::Int8},
            {"retained", BaseType::Bool},
            {"direction", BaseType::UInt8}}},
          methodResultType("methodResult", typeVersion),
          registerMethodParamsType("RegisterMethodParams"),
          {"UnregisterMethodParams", typeVersion,
           textEntries({"MethodName", "InputStreamName", "SubscriptionRule"})},
      })
{
}

} // namespace arvolt
