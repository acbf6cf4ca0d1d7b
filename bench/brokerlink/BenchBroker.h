#pragma once

#include "TestBroker.h"

namespace bench {

// The one broker of the program: a hot path and its baseline publish to the same mosquitto.
brokertest::TestBroker& broker();

} // namespace bench
