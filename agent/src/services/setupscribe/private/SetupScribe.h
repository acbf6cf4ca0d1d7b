#pragma once

#include <arvolt/service/ForwardingService.h>
#include <arvolt/service/Method.h>

#include <memory>

namespace arvolt {

class SetupScribePrivate;

// Writes the running configuration: its methods publish the document in the built-in
// "GlobalConfig" stream and write the latest text of the configured source into "FilePath".
class SetupScribe : public ForwardingService<SetupScribePrivate>
{
public:
    using ForwardingService::ForwardingService;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;

    void writeGlobalConfig(Method::StreamGroup& group, Method::Inputs const& inputs,
                           Method::Outputs const& outputs);
};

} // namespace arvolt
