#pragma once

namespace arvolt {
namespace mqtt2 {

// The service error codes of the client library's result codes, written as the status "ErrNo".
enum class BrokerLink2ErrorCodes : signed char {
    Success = 0,
    NotAuthorized = -115,
    BadUsernameOrPassword = -116,
    ServerUnavailable = -117,
    IdentifierRejected = -118,
    UnacceptableProtocolVersion = -119,
    BadQoS = -120,
    BadStructure = -121,
    TopicNameTruncated = -122,
    NullParameter = -123,
    BadUtf8String = -124,
    MaxMessagesInflight = -125,
    ClientDisconnected = -126,
    PersistenceError = -127,
    Failure = -128,
};

} // namespace mqtt2
} // namespace arvolt
