#pragma once

#include <arvolt/service/StreamTypeTable.h>

namespace arvolt {

// "AddStream" 1.0.0, "ConfigData" 1.1.0, "SessionInfo" 1.0.0 and "ServiceInfo" 1.0.0 of the group
// "BatchPost".
class BatchPostStreamTypeManager : public StreamTypeTableManager
{
public:
    BatchPostStreamTypeManager();
};

} // namespace arvolt
