#pragma once

#include <arvolt/service/ForwardingService.h>
#include <arvolt/service/Method.h>
#include <arvolt/service/StreamTypeTable.h>

#include <memory>
#include <string>

namespace arvolt {

class ShellRunPrivate;

// Runs shell commands: the configured "InitScript" once at init, and the "script" of the latest
// sample of "executeCommand"'s input, whose output, error text and last result it pushes.
class ShellRun : public ForwardingService<ShellRunPrivate>
{
public:
    using ForwardingService::ForwardingService;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;

    void executeCommand(Method::StreamGroup& group, Method::Inputs const& inputs,
                        Method::Outputs const& outputs);
};

// "ShellRun.Command" and "ShellRun.CommandResult", both 1.0.0.
class ShellRunStreamTypeManager : public StreamTypeTableManager
{
public:
    ShellRunStreamTypeManager();
};

} // namespace arvolt
