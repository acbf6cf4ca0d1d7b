/*
 * Declares the input and result types that PortBridgePrivate::setMembers refers to by name. The
 * entry names must match those its methods read from the samples.
 */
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
          {"securityContextInfo", typeVersion,
           textEntries({"certificate", "privateKey", "privateKeyPassPhrase"})},
          methodResultType("methodResult", typeVersion),
      })
{
}

} // namespace arvolt
