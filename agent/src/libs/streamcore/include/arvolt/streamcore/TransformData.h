#pragma once

#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/UUID.h>

#include <istream>
#include <ostream>

namespace arvolt {

class IStream;

// What the sending side hands to its payload steps.
struct SampleSerializationData
{
    core::streamcore::SubscriptionArgs const& args; // change type and sample
    std::ostream& out;                              // the payload being written
    Poco::UUID sender;                              // identity written into the header
};

// What the receiving side hands to its payload steps.
struct SampleDeserializationData
{
    std::istream& in;  // the payload, at the next unread byte
    IStream& stream;   // decides how to decode and receives the sample
    Poco::UUID ownId;  // this agent's identity: payloads carrying it are its own echoes
    CallerId callerId; // passed with the push
};

} // namespace arvolt
