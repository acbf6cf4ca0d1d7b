#pragma once

#include <arvolt/service/ForwardingService.h>
#include <arvolt/service/Method.h>

#include <memory>

namespace arvolt {

class CertEnrolPrivate;

// The enrolment service: enrols the device at start and again on every trigger sample that passes its
// rule; the member "AddTrigger" adds triggers at run time. shutdown stops the provisioning worker and
// drops the triggers.
class CertEnrol : public ForwardingService<CertEnrolPrivate>
{
public:
    using ForwardingService::ForwardingService;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;

    void addTrigger(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);
};

} // namespace arvolt
