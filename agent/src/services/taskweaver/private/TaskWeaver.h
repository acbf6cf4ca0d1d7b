#pragma once

#include <arvolt/service/ForwardingService.h>
#include <arvolt/service/Method.h>

#include <memory>
#include <string>

namespace arvolt {

class TaskWeaverPrivate;

// The workflow engine as a configured service: one execution engine per instance and the methods
// "ValidateWorkflow", "AddWorkflow" and "RemoveWorkflow".
class TaskWeaver : public ForwardingService<TaskWeaverPrivate>
{
public:
    using ForwardingService::ForwardingService;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;

    void validateWorkflow(Method::StreamGroup& group, Method::Inputs const& inputs,
                          Method::Outputs const& outputs);
    void addWorkflow(Method::StreamGroup& group, Method::Inputs const& inputs,
                     Method::Outputs const& outputs);
    void removeWorkflow(Method::StreamGroup& group, Method::Inputs const& inputs,
                        Method::Outputs const& outputs);
    // Parses the file and drops the result; parse errors leave the call.
    void validateWorkflowFile(std::string const& path);
};

} // namespace arvolt
