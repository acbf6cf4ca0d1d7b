#pragma once

#include <arvolt/packager/Records.h>

namespace arvolt {

class AggregationConfigOptions;
class AggregationSessionInfo;

class Transform
{
public:
    // Fills device, session, order id, start time and contract; the lead bytes and the package
    // counter stay. A text that is no UUID leaves 16 zero bytes.
    static void transform(AggregationConfigOptions const& options, AggregationSessionInfo const& session,
                          ObserverHeader& header);
};

} // namespace arvolt
