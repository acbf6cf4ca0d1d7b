#pragma once

#include "ConnectOptionsBase.h"

#include <string>

namespace arvolt {
namespace mqtt2 {

// The options of the broker connection: the broker's certificate is checked only when configured,
// and there is one server URI.
struct ConnectOptions : ConnectOptionsBase<false>
{
    std::string serverURI;
};

} // namespace mqtt2
} // namespace arvolt
