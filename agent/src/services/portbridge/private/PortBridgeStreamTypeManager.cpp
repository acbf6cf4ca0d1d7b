#include "PortBridgeStreamTypeManager.h"

namespace arvolt {

namespace {

utils::Version const typeVersion(1, 0, 0);

} // namespace

PortBridgeStreamTypeManager::PortBridgeStreamTypeManager()
    : StreamTypeTableManager({
          {"configOptions",
           typeVersion,
           {{"domainId", BaseType::String}, {"devicePassword", BaseType::String}}},
          {"securityContextInfo",
           typeVersion,
           {{"certificate", BaseType::String},
            {"privateKey", BaseType::String},
            {"privateKeyPassPhrase", BaseType::String}}},
          methodResultType("methodResult", typeVersion),
      })
{
}

} // namespace arvolt
