#pragma once

#include "ConnectOptionsBase.h"

#include <string>
#include <vector>

namespace arvolt {

// The options of one broker connection: the broker's certificate is checked unless configured
// otherwise, and the client tries its server URIs in order.
struct ConnectOptions : ConnectOptionsBase<true>
{
    std::vector<std::string> serverURIs;
};

} // namespace arvolt
