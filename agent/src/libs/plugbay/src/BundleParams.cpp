/*
 * Reads the bundle-system settings and the bundle list from a node tree, and writes the list back.
 * The settings have their own reader; the reader of the bundle section receives a finished OSPInfo
 * as an argument and copies it into its result. That reader calls the one for a single bundle on
 * each child, so one broken bundle ends the whole read with an exception.
 */
#include "arvolt/plugbay/BundleParams.h"

#include <Poco/Logger.h>
#include <Poco/StringTokenizer.h>

#include <stdexcept>

namespace arvolt {
namespace core {
namespace serialization {

namespace {

// Configured values are read through the throwing handler that warns on the root logger first.
ThrowErrorHandler throwing()
{
    return Throw(true, Poco::Logger::root());
}

} // namespace

template <> OSPInfo Serializer<NodeRef>::DeserializePrivate<OSPInfo>(NodeRef node, SerializationResult&) const
{
    OSPInfo info;
    std::string const directories =
        Deserialize<std::string>(node["BundleDirectory"], Mandatory(), throwing());
    // Trimming works together with dropping empty tokens: " /a ; ; /b;" gives "/a" and "/b".
    Poco::StringTokenizer tokens(directories, ";",
                                 Poco::StringTokenizer::TOK_IGNORE_EMPTY | Poco::StringTokenizer::TOK_TRIM);
    // A value such as " ; " is present and so passes the mandatory rule, yet leaves no directory.
    // This check keeps the list non-empty for code that calls back() on it.
    if (tokens.count() == 0)
        throw std::invalid_argument("OSPInfo::DeserializePrivate BundleDirectory must not be empty.");
    info.BundleDirectory.assign(tokens.begin(), tokens.end());
    info.CodeCacheDirectory = Deserialize<std::string>(node["CodeCacheDirectory"], Mandatory(), throwing());
    // The keys read as Optional come back as empty strings when absent.
    info.Language = Deserialize<std::string>(node["Language"], Optional());
    info.DataDirectory = Deserialize<std::string>(node["DataDirectory"], Optional());
    info.BundleConfigFile = Deserialize<std::string>(node["BundleConfigFile"], Optional());
    return info;
}

template <>
BundleParams Serializer<NodeRef>::DeserializePrivate<BundleParams>(NodeRef node, SerializationResult&) const
{
    BundleParams params;
    params.name = Deserialize<std::string>(node["Name"], Mandatory(), throwing());
    // The comparison with "auto" is case-sensitive; "Auto" goes to the Version constructor and is
    // rejected there.
    std::string const version = Deserialize<std::string>(node["Version"], Mandatory(), throwing());
    // A bad version text throws the Version constructor's own exception, not a serialization one.
    params.version = version == "auto" ? utils::Version::Latest() : utils::Version(version);
    return params;
}

template <>
void Serializer<NodeRef>::SerializePrivate<BundleParams>(NodeRef node, BundleParams const& params,
                                                         SerializationResult&) const
{
    Serialize(node.AddNode("Name", 2), params.name, Optional(), StandardErrorHandler());
    Serialize(node.AddNode("Version", 2), params.version, Optional(), StandardErrorHandler());
}

template <>
BundleRepositoryParams
Serializer<NodeRef>::DeserializePrivate<BundleRepositoryParams, OSPInfo>(NodeRef node, SerializationResult&,
                                                                         OSPInfo const& ospInfo) const
{
    BundleRepositoryParams params;
    // Copied before the early return, so a section without "Bundles" still carries the settings.
    params.ospInfo = ospInfo;
    NodeRef bundles = node["Bundles"];
    if (!bundles.Exists())
        return params;
    // The element name of a child is not checked. Document order is kept, and it is the order in
    // which the bundles are added later.
    for (NodeRef const& child : bundles.GetNodes())
        params.bundles.push_back(Deserialize<BundleParams>(child, Mandatory(), throwing()));
    return params;
}

template <>
void Serializer<NodeRef>::SerializePrivate<BundleRepositoryParams>(NodeRef node,
                                                                   BundleRepositoryParams const& params,
                                                                   SerializationResult&) const
{
    NodeRef bundles = node.AddNode("Bundles", 1);
    for (auto const& bundle : params.bundles)
        Serialize(bundles.AddNode("Bundle", 1), bundle, Optional(), StandardErrorHandler());
}

} // namespace serialization
} // namespace core
} // namespace arvolt
