#pragma once

#include <arvolt/service/StreamTypeTable.h>

namespace arvolt {

// The parameter types of the connector's methods, in its type group.
class BrokerLinkStreamTypeManager : public StreamTypeTableManager
{
public:
    BrokerLinkStreamTypeManager();
};

} // namespace arvolt
