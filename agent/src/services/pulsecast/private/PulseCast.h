#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/StreamTypeTable.h>

#include <memory>

namespace arvolt {

// A heartbeat: each "Update" copies the latest sample of the source stream into the target
// stream, or, without a source, pushes a sample carrying the agent's client id.
class PulseCast : public Service
{
public:
    explicit PulseCast(Poco::Logger& logger);
    ~PulseCast() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void init(INode const& node, ServiceArgs const& args) override;
    void serialize(INode& node) const override;

    void update(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);

private:
    class PulseCastPrivate;
    std::unique_ptr<PulseCastPrivate> d;
};

// "PulseCast.ClientInfo" 1.0.0 with the String entry "ClientId".
class PulseCastStreamTypeManager : public StreamTypeTableManager
{
public:
    PulseCastStreamTypeManager();
};

} // namespace arvolt
