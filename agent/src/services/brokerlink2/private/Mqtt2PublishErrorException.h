/*
 * Gives this connector its own publish failure type by instantiating a shared template with a tag.
 */
#pragma once

#include "PublishFailure.h"

namespace arvolt {

// Needs no body here, since it serves only as the template's argument.
struct BrokerLink2Connector;
using Mqtt2PublishErrorException = PublishFailure<BrokerLink2Connector>;

} // namespace arvolt
