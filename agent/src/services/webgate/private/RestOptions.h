#pragma once

#include <string>

namespace arvolt {

// The body format of the stream API; Unknown marks a text that names neither while reading.
enum class TransferFormat { Unknown = 0, JSON = 1, XML = 2 };

// The server settings of one WebGate instance.
struct RestOptions
{
    RestOptions();

    // "xml" for XML, "json" for anything else.
    std::string GetTransferFormat() const;

    std::string WebPageFolder;
    std::string ServiceRoot;
    bool AllowCrossDomainAccess;
    int Port;
    arvolt::TransferFormat TransferFormat;
};

// The TLS settings of one WebGate instance; only read while Enable is true.
struct SSLOptions
{
    SSLOptions();

    std::string CALocation;
    std::string CertificateFile;
    std::string PrivateKeyFile;
    std::string VerificationMode;
    std::string Usage;
    int SessionTimeOut;
    int SessionCacheSize;
    int VerificationDepth;
    int SocketBackLog;
    bool Enable;
    bool EnableExtendedCertificateVerification;
    bool DisableStatelessSessionResumption;
};

} // namespace arvolt
