/*
 * Supplies the base class with the table of stream types for this service, each row holding a
 * name, a version and its entries in order.
 */
#include "BatchPostStreamTypeManager.h"

namespace arvolt {

using utils::Version;

// Rows with only text go through textEntries; SessionInfo is spelled out because it mixes a
// string, a 32-bit id and 64-bit times.
BatchPostStreamTypeManager::BatchPostStreamTypeManager()
    : StreamTypeTableManager({
          {"AddStream", Version(1, 0, 0), {{"StreamName", BaseType::String}}},
          {"ConfigData", Version(1, 1, 0),
           textEntries({"TenantId", "DeviceId", "DeviceCategory", "DeviceType", "Division", "BusinessUnit",
                        "OSName", "OSArchitecture", "ClientVersion"})},
          {"SessionInfo",
           Version(1, 0, 0),
           {{"SessionId", BaseType::String},
            {"SessionOrderId", BaseType::UInt32},
            {"SessionStartTime", BaseType::Int64},
            {"SessionEndTime", BaseType::Int64}}},
          {"ServiceInfo", Version(1, 0, 0), textEntries({"ServiceName", "ServiceType", "Version"})},
      })
{
}

} // namespace arvolt
