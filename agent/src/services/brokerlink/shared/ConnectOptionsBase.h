#pragma once

#include <string>

namespace arvolt {

// The options of one broker connection both connectors share; times are in seconds. Whether the
// broker's certificate is checked unless configured is each connector's own default.
template <bool checkServerByDefault> struct ConnectOptionsBase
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
    int MQTTVersion = 0;
    std::string SSLTrustStore;
    std::string SSLKeyStore;
    std::string SSLPrivateKey;
    std::string SSLPrivateKeyPassword;
    std::string SSLEnabledCipherSuites;
    bool SSLEnableServerCertAuth = checkServerByDefault;
    int sslVersion = 0;
};

} // namespace arvolt
