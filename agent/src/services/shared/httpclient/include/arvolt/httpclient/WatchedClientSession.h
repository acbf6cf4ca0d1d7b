#pragma once

#include <arvolt/httpclient/ExchangeCanceller.h>

#include <rest/WatchedClientSession.h>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

// The one session whose exchanges a canceller ends, shared with the rest library.
using rest::WatchedClientSession;

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
