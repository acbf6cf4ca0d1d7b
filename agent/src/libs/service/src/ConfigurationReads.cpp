/*
 * Reads single configuration nodes as text or as a path through one shared serializer; mandatory
 * reads throw through the given logger, optional ones go through the standard error handler.
 */
#include <arvolt/service/ConfigurationReads.h>

#include <Poco/Path.h>

namespace arvolt {
namespace configreads {

Serializer<NodeRef> const& serializer()
{
    // Built once, on the first call, even when several threads make it together.
    static Serializer<NodeRef> const instance;
    return instance;
}

std::string readText(NodeRef const& node)
{
    return serializer().Deserialize<std::string>(node, Optional(), StandardErrorHandler());
}

std::string readMandatoryText(NodeRef const& node, Poco::Logger& logger)
{
    return serializer().Deserialize<std::string>(node, Mandatory(), Throw(true, logger));
}

std::string readPath(NodeRef const& node)
{
    return serializer().Deserialize<Poco::Path>(node, Optional(), StandardErrorHandler()).toString();
}

} // namespace configreads
} // namespace arvolt
