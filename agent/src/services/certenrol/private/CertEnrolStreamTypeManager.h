#pragma once

#include <arvolt/service/StreamTypeManager.h>

namespace arvolt {

// "AddTrigger" and "AddTriggerResult" 1.0.0 of the group "CertEnrol".
class CertEnrolStreamTypeManager : public StreamTypeManager
{
public:
    void add(core::streamcore::StreamTypeCollectionGroup& group) const override;
    void remove(core::streamcore::StreamTypeCollectionGroup& group) const override;
};

} // namespace arvolt
