#pragma once

#include <arvolt/service/StreamTypeTable.h>

namespace arvolt {

// The bundle's stream types: configOptions, securityContextInfo and methodResult, version 1.0.0.
class PortBridgeStreamTypeManager : public StreamTypeTableManager
{
public:
    PortBridgeStreamTypeManager();
};

} // namespace arvolt
