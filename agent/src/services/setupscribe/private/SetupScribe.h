#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>

#include <memory>

namespace arvolt {

// Writes the running configuration: its methods publish the document in the built-in
// "GlobalConfig" stream and write the latest text of the configured source into "FilePath".
class SetupScribe : public Service
{
public:
    explicit SetupScribe(Poco::Logger& logger);
    ~SetupScribe() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void init(INode const& node, ServiceArgs const& args) override;

    void writeGlobalConfig(Method::StreamGroup& group, Method::Inputs const& inputs,
                           Method::Outputs const& outputs);

private:
    class SetupScribePrivate;
    std::unique_ptr<SetupScribePrivate> d;
};

} // namespace arvolt
