#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/ServiceBuiltAtInit.h>
#include <arvolt/service/StreamTypeTable.h>

namespace arvolt {

class WebCallerPrivate;

// Runs configured HTTP(S) GET requests on demand through its member "Request"; the JSON answers
// become samples of each request's output stream. Each init builds its requests anew.
class WebCaller : public ServiceBuiltAtInit<WebCallerPrivate>
{
public:
    explicit WebCaller(Poco::Logger& logger);

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;

    void request(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);
};

// "WebCaller.Request" and "WebCaller.RequestResult", both 1.0.0.
class WebCallerStreamTypeManager : public StreamTypeTableManager
{
public:
    WebCallerStreamTypeManager();
};

} // namespace arvolt
