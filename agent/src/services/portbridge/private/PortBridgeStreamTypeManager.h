#pragma once

#include <arvolt/service/StreamTypeManager.h>

namespace arvolt {

// The bundle's stream types: configOptions, securityContextInfo and methodResult, version 1.0.0.
class PortBridgeStreamTypeManager : public StreamTypeManager
{
public:
    ~PortBridgeStreamTypeManager() override;
    void add(core::streamcore::StreamTypeCollectionGroup& group) const override;
    void remove(core::streamcore::StreamTypeCollectionGroup& group) const override;
};

} // namespace arvolt
