#pragma once

#include <arvolt/serialization/Serializer.h>
#include <arvolt/utils/Version.h>

#include <string>
#include <vector>

// The bundle-system settings of the bootstrap parameters.
struct OSPInfo
{
    std::vector<std::string>
        BundleDirectory; // at least one; the last is also where configured bundles are looked up
    std::string CodeCacheDirectory;
    std::string DataDirectory;
    std::string Language;
    std::string BundleConfigFile;
};

namespace arvolt {

// One bundle of the "BundleRepository" section.
struct BundleParams
{
    std::string name;       // symbolic name and stem of the archive file name
    utils::Version version; // Version::Latest() for the configuration word "auto"
};

// The "BundleRepository" section; its OSPInfo always comes from the bootstrap parameters.
struct BundleRepositoryParams
{
    OSPInfo ospInfo;
    std::vector<BundleParams> bundles;
};

namespace core {
namespace serialization {

template <> OSPInfo Serializer<NodeRef>::DeserializePrivate<OSPInfo>(NodeRef, SerializationResult&) const;
template <>
BundleParams Serializer<NodeRef>::DeserializePrivate<BundleParams>(NodeRef, SerializationResult&) const;
template <>
void Serializer<NodeRef>::SerializePrivate<BundleParams>(NodeRef, BundleParams const&,
                                                         SerializationResult&) const;
template <>
BundleRepositoryParams
Serializer<NodeRef>::DeserializePrivate<BundleRepositoryParams, OSPInfo>(NodeRef, SerializationResult&,
                                                                         OSPInfo const&) const;
template <>
void Serializer<NodeRef>::SerializePrivate<BundleRepositoryParams>(NodeRef, BundleRepositoryParams const&,
                                                                   SerializationResult&) const;

} // namespace serialization
} // namespace core
} // namespace arvolt
