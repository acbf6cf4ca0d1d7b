#pragma once

#include <string>

namespace arvolt {
namespace mqtt2 {

// The options of the broker connection; times are in seconds.
struct ConnectOptions
{
    int KeepAliveInterval = 60;
    int RetryInterval = 20;
    int ConnectTimeout = 30;
    int InitialConnectTimeout = 0;
    int ConnectRetries = 1;
    bool RetryConnectWithExponentialBackoff = false;
    bool CleanSession = true;
    bool Reliable = true;
    std::string Username;
    std::string Password;
    std::string WillTopic;
    std::string WillMessage;
    bool WillRetained = false;
    int WillQoS = 0;
    std::string serverURI;
    int MQTTVersion = 0;
    std::string SSLTrustStore;
    std::string SSLKeyStore;
    std::string SSLPrivateKey;
    std::string SSLPrivateKeyPassword;
    std::string SSLEnabledCipherSuites;
    bool SSLEnableServerCertAuth = false;
    int sslVersion = 0;
};

} // namespace mqtt2
} // namespace arvolt
