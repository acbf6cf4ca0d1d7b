#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>

#include <memory>
#include <string>

namespace arvolt {

// The workflow engine as a configured service: one execution engine per instance and the methods
// "ValidateWorkflow", "AddWorkflow" and "RemoveWorkflow".
class TaskWeaver : public Service
{
public:
    explicit TaskWeaver(Poco::Logger& logger);
    ~TaskWeaver() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;
    void serialize(INode& node) const override;

    void validateWorkflow(Method::StreamGroup& group, Method::Inputs const& inputs,
                          Method::Outputs const& outputs);
    void addWorkflow(Method::StreamGroup& group, Method::Inputs const& inputs,
                     Method::Outputs const& outputs);
    void removeWorkflow(Method::StreamGroup& group, Method::Inputs const& inputs,
                        Method::Outputs const& outputs);
    // Parses the file and drops the result; parse errors leave the call.
    void validateWorkflowFile(std::string const& path);

private:
    class TaskWeaverPrivate;
    std::unique_ptr<TaskWeaverPrivate> d;
};

} // namespace arvolt
