#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>

namespace arvolt {

// A service whose member methods are native methods of its own class: their parameters under the
// names Method gives them, so the service's declarations and users name them through the class.
class NativeMethodService : public Service
{
public:
    using StreamGroup = Method::StreamGroup;
    using StreamType = Method::StreamType;
    using Inputs = Method::Inputs;
    using Outputs = Method::Outputs;

    using Service::Service;
};

} // namespace arvolt
