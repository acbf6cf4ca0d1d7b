#pragma once

#include <arvolt/service/StreamTypeManager.h>

namespace arvolt {

// "AddStream" 1.0.0, "ConfigData" 1.1.0, "SessionInfo" 1.0.0 and "ServiceInfo" 1.0.0 of the group
// "BatchPost".
class BatchPostStreamTypeManager : public StreamTypeManager
{
public:
    void add(core::streamcore::StreamTypeCollectionGroup& group) const override;
    // Removes those versions; the collections stay.
    void remove(core::streamcore::StreamTypeCollectionGroup& group) const override;
};

} // namespace arvolt
