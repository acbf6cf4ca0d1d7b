#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>

#include <memory>

namespace arvolt {

class CertEnrolPrivate;

// The enrolment service: enrols the device at start and again on every trigger sample that passes its
// rule; the member "AddTrigger" adds triggers at run time.
class CertEnrol : public Service
{
public:
    explicit CertEnrol(Poco::Logger& logger);
    ~CertEnrol() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void init(INode const& node, ServiceArgs const& args) override;
    // Stops the provisioning worker and drops the triggers.
    void shutdown() override;

    void addTrigger(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);

private:
    std::unique_ptr<CertEnrolPrivate> d;
};

} // namespace arvolt
