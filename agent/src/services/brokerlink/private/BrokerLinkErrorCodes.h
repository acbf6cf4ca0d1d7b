#pragma once

namespace arvolt {

// The connector's service error codes, one per client library return code. There is no 13.
enum class BrokerLinkErrorCodes : signed char {
    Failure = -1,
    Success = 0,
    PersistenceError = 1,
    ClientDisconnected = 2,
    MaxMessagesInflight = 3,
    BadUtf8String = 4,
    NullParameter = 5,
    TopicNameTruncated = 6,
    BadStructure = 7,
    BadQoS = 8,
    UnacceptableProtocolVersion = 9,
    IdentifierRejected = 10,
    ServerUnavailable = 11,
    BadUsernameOrPassword = 12,
    NotAuthorized = 14,
};

} // namespace arvolt
