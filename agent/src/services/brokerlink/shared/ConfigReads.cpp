#include "ConfigReads.h"

#include <Poco/Path.h>
#include <Poco/String.h>

namespace arvolt {
namespace brokerconfig {

using core::serialization::NodeRef;
using core::serialization::Optional;
using core::serialization::StandardErrorHandler;

core::serialization::Serializer<NodeRef> const& serializer()
{
    static core::serialization::Serializer<NodeRef> const instance;
    return instance;
}

std::string readText(NodeRef const& node)
{
    return serializer().Deserialize<std::string>(node, Optional(), StandardErrorHandler());
}

std::string readPath(NodeRef const& node)
{
    return serializer().Deserialize<Poco::Path>(node, Optional(), StandardErrorHandler()).toString();
}

int overflowStrategyFrom(std::string const& text)
{
    std::string const lower = Poco::toLower(text);
    if (lower == "ignorenew") {
        return 1;
    }
    if (lower == "removeoldest") {
        return 2;
    }
    return 0;
}

char const* overflowStrategyName(int strategy)
{
    switch (strategy) {
    case 1:
        return "IgnoreNew";
    case 2:
        return "RemoveOldest";
    default:
        return "Blocking";
    }
}

} // namespace brokerconfig
} // namespace arvolt
