#pragma once

#include <arvolt/core/LogType.h>
#include <arvolt/plugbay/BundleParams.h>
#include <arvolt/serialization/Serializer.h>

#include <string>

namespace arvolt {
namespace core {

// The bootstrap parameters: who the agent is, where it logs, where its global configuration and
// its bundles are.
struct ArvoltInitParams
{
    std::string clientName;
    std::string clientId; // UUID text, parsed only at start-up
    OSPInfo ospInfo;
    std::string globalConfigFile; // empty: no global configuration
    int logLevel = 1;             // Poco levels, 1 fatal to 8 trace
    LogType logType{};
    LogProperties logProperties; // "path" always first
};

// Reads the section "Veltrio" (else "Arvolt") of a bootstrap INI file. UTF-8 with or without a
// byte order mark; UTF-16 and UTF-32 files are refused. Every failure is an ArvoltInitException.
ArvoltInitParams arvoltInitParamsFactory(char const* iniPath, unsigned iniPathSize);

// Reads the "Bootstrap" element below the root of an XML text. Every failure is an
// ArvoltInitException.
ArvoltInitParams arvoltInitParamsFactoryFromString(char const* xml, unsigned xmlSize);

namespace serialization {

// Reads the keys of a bootstrap section or element; the bundle-system keys come from the node itself.
template <>
ArvoltInitParams Serializer<NodeRef>::DeserializePrivate<ArvoltInitParams>(NodeRef,
                                                                           SerializationResult&) const;

} // namespace serialization
} // namespace core
} // namespace arvolt
