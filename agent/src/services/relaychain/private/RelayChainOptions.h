#pragma once

#include <cstdint>
#include <string>

namespace arvolt {

// TLS of one side of the relay; present only when the configuration has an SSLOptions element.
struct DaduruzSSLOptions
{
    bool Enable = false;
    std::string CALocation;
    std::string CertFilePath;
    std::string PrivateKeyFile;
    // A secret: never logged or written anywhere.
    std::string PassPhrase;
};

struct ServiceDataConfig
{
    // "HHD" for the higher device; any other text selects the sender.
    std::string DeviceHierarchy;
    bool Collector = false;
};

struct CollectorOptions
{
    std::int32_t RestPort = 0;
    std::int32_t UpnpPort = 0;
    // The dotted path of the target stream, announced to senders.
    std::string Resource;
    std::string Name;
    DaduruzSSLOptions SSLOptions;
    // Empty: the announcer uses every interface.
    std::string NetworkAdapterName;
};

struct SenderOptions
{
    std::string Name;
    DaduruzSSLOptions SSLOptions;
    // The dotted path of the local stream whose samples are sent.
    std::string Resource;
    // Seconds after a failed send until the status is active again.
    std::int32_t RetryInterval = 0;
};

} // namespace arvolt
