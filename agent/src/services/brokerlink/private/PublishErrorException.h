/*
 * Gives the connector's publish failures a distinct type through a tag.
 */
#pragma once

#include "PublishFailure.h"

namespace arvolt {

struct BrokerLinkConnector;
using PublishErrorException = PublishFailure<BrokerLinkConnector>;

} // namespace arvolt
