#pragma once

#include <arvolt/service/ForwardingService.h>
#include <arvolt/service/Method.h>
#include <arvolt/service/StreamTypeTable.h>

#include <memory>

namespace arvolt {

class PulseCastPrivate;

// A heartbeat: each "Update" copies the latest sample of the source stream into the target
// stream, or, without a source, pushes a sample carrying the agent's client id.
class PulseCast : public ForwardingService<PulseCastPrivate>
{
public:
    using ForwardingService::ForwardingService;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;

    void update(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);
};

// "PulseCast.ClientInfo" 1.0.0 with the String entry "ClientId".
class PulseCastStreamTypeManager : public StreamTypeTableManager
{
public:
    PulseCastStreamTypeManager();
};

} // namespace arvolt
