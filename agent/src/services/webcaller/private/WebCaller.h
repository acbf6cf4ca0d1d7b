#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/StreamTypeTable.h>

namespace arvolt {

class WebCallerPrivate;

// Runs configured HTTP(S) GET requests on demand through its member "Request"; the JSON answers
// become samples of each request's output stream.
class WebCaller : public Service
{
public:
    explicit WebCaller(Poco::Logger& logger);
    ~WebCaller() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;

    void request(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);

private:
    Poco::Logger& logger;
    WebCallerPrivate* impl = nullptr;
};

// "WebCaller.Request" and "WebCaller.RequestResult", both 1.0.0.
class WebCallerStreamTypeManager : public StreamTypeTableManager
{
public:
    WebCallerStreamTypeManager();
};

} // namespace arvolt
