#pragma once

#include <arvolt/service/StreamTypeManager.h>

namespace arvolt {

// The parameter and result types of the service's methods, in its type group.
class BrokerLink2StreamTypeManager : public StreamTypeManager
{
public:
    void add(core::streamcore::StreamTypeCollectionGroup& group) const override;
    void remove(core::streamcore::StreamTypeCollectionGroup& group) const override;
};

} // namespace arvolt
