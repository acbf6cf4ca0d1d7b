#pragma once

#include <arvolt/service/StreamTypeManager.h>

namespace arvolt {

// The parameter types of the connector's methods, in its type group.
class BrokerLinkStreamTypeManager : public StreamTypeManager
{
public:
    void add(core::streamcore::StreamTypeCollectionGroup& group) const override;
    void remove(core::streamcore::StreamTypeCollectionGroup& group) const override;
};

} // namespace arvolt
