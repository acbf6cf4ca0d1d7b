#include "BatchPostStreamTypeManager.h"

namespace arvolt {

using utils::Version;

BatchPostStreamTypeManager::BatchPostStreamTypeManager()
    : StreamTypeTableManager({
          {"AddStream", Version(1, 0, 0), {{"StreamName", BaseType::String}}},
          {"ConfigData",
           Version(1, 1, 0),
           {{"TenantId", BaseType::String},
            {"DeviceId", BaseType::String},
            {"DeviceCategory", BaseType::String},
            {"DeviceType", BaseType::String},
            {"Division", BaseType::String},
            {"BusinessUnit", BaseType::String},
            {"OSName", BaseType::String},
            {"OSArchitecture", BaseType::String},
            {"ClientVersion", BaseType::String}}},
          {"SessionInfo",
           Version(1, 0, 0),
           {{"SessionId", BaseType::String},
            {"SessionOrderId", BaseType::UInt32},
            {"SessionStartTime", BaseType::Int64},
            {"SessionEndTime", BaseType::Int64}}},
          {"ServiceInfo",
           Version(1, 0, 0),
           {{"ServiceName", BaseType::String},
            {"ServiceType", BaseType::String},
            {"Version", BaseType::String}}},
      })
{
}

} // namespace arvolt
