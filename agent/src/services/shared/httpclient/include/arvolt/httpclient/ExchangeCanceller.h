#pragma once

#include <rest/ExchangeCanceller.h>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

// The one canceller of exchanges in flight, shared with the rest library: the same in every bundle.
using rest::ExchangeCanceller;

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
