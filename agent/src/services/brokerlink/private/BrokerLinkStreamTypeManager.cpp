/*
 * Declares the parameter types of the connector's methods as a table of names, versions and typed
 * fields, handed once to the base class at construction.
 */
#include "BrokerLinkStreamTypeManager.h"

#include "MethodTrigger.h"

namespace arvolt {

using utils::Version;

// The middle entry comes from registerMethodParamsType, which is given just the type name; the
// other two spell out version and fields here.
BrokerLinkStreamTypeManager::BrokerLinkStreamTypeManager()
    : StreamTypeTableManager({
          {"ProxyParams",
           Version(1, 1, 0),
           {{"stream_name", BaseType::String},
            {"topic", BaseType::String},
            {"pipeline", BaseType::String},
            {"topic_qos", BaseType::Int32},
            {"retained", BaseType::Bool},
            {"is_write_only", BaseType::Bool},
            {"rule", BaseType::String}}},
          registerMethodParamsType("RegisterFunctionParams"),
          {"UnregisterFunctionParams",
           Version(1, 0, 0),
           {{"MethodName", BaseType::String}, {"InputStreamName", BaseType::String}}},
      })
{
}

} // namespace arvolt
