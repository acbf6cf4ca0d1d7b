#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/StreamTypeTable.h>

#include <memory>
#include <string>

namespace arvolt {

// Runs shell commands: the configured "InitScript" once at init, and the "script" of the latest
// sample of "executeCommand"'s input, whose output, error text and last result it pushes.
class ShellRun : public Service
{
public:
    explicit ShellRun(Poco::Logger& logger);
    ~ShellRun() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void init(INode const& node, ServiceArgs const& args) override;
    void serialize(INode& node) const override;

    void executeCommand(Method::StreamGroup& group, Method::Inputs const& inputs,
                        Method::Outputs const& outputs);

private:
    class ShellRunPrivate;
    std::unique_ptr<ShellRunPrivate> d;
};

// "ShellRun.Command" and "ShellRun.CommandResult", both 1.0.0.
class ShellRunStreamTypeManager : public StreamTypeTableManager
{
public:
    ShellRunStreamTypeManager();
};

} // namespace arvolt
