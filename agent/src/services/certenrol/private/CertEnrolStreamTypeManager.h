#pragma once

#include <arvolt/service/StreamTypeTable.h>

namespace arvolt {

// "AddTrigger" and "AddTriggerResult" 1.0.0 of the group "CertEnrol".
class CertEnrolStreamTypeManager : public StreamTypeTableManager
{
public:
    CertEnrolStreamTypeManager();
};

} // namespace arvolt
