#pragma once

#include <string>
#include <vector>

namespace arvolt {

// The options of one broker connection; times are in seconds.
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
    std::vector<std::string> serverURIs;
    int MQTTVersion = 0;
    std::string SSLTrustStore;
    std::string SSLKeyStore;
    std::string SSLPrivateKey;
    std::string SSLPrivateKeyPassword;
    std::string SSLEnabledCipherSuites;
    bool SSLEnableServerCertAuth = true;
    int sslVersion = 0;
};

} // namespace arvolt
