#pragma once

#include <arvolt/service/Method.h>

namespace arvolt {

// The two member-method handlers of a BatchPost service.
class BatchPost
{
public:
    virtual ~BatchPost();

    virtual void sendData(Method::StreamGroup& group, Method::Inputs const& inputs,
                          Method::Outputs const& outputs) = 0;
    virtual void addStream(Method::StreamGroup& group, Method::Inputs const& inputs,
                           Method::Outputs const& outputs) = 0;
};

} // namespace arvolt
