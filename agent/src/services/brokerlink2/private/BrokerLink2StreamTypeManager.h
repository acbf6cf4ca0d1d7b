#pragma once

#include <arvolt/service/StreamTypeTable.h>

namespace arvolt {

// The parameter and result types of the service's methods, in its type group.
class BrokerLink2StreamTypeManager : public StreamTypeTableManager
{
public:
    BrokerLink2StreamTypeManager();
};

} // namespace arvolt
