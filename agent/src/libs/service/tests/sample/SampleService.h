#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/StreamTypeManager.h>

#include <string>

namespace arvolt {
namespace sample {

// A service in its own bundle: one method, "Echo", pushes its input's "Text" reversed into its
// output, with the calling thread's id in "Thread". A configured "Suffix" is appended.
class SampleService : public Service
{
public:
    static char const* const TYPE_NAME; // "SampleService"
    static char const* const MESSAGE;   // the message type's collection in the service's group
    static char const* const ECHO;

    explicit SampleService(Poco::Logger& logger);

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void init(INode const& node, ServiceArgs const& args) override;

    void echo(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);

private:
    std::string suffix_;
};

// The service's one type: "SampleService.Message" 1.0.0 with "Text" and "Thread".
class SampleServiceStreamTypeManager : public StreamTypeManager
{
public:
    void add(core::streamcore::StreamTypeCollectionGroup& group) const override;
    void remove(core::streamcore::StreamTypeCollectionGroup& group) const override;
};

} // namespace sample
} // namespace arvolt
