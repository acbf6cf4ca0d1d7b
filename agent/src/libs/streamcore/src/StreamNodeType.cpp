/*
 * Finds the stream type that a node refers to by looking up its path in the repository and then
 * its version.
 */
#include "StreamNodeType.h"

#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/utils/Version.h>

#include <Poco/Logger.h>

#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// A missing path raises an exception, while a missing version means the latest one. The caller
// gets a plain pointer from the repository's lookup and is not handed ownership.
StreamType* streamTypeOfNode(serialization::Serializer<serialization::NodeRef> const& serializer,
                             serialization::INode const& node, StreamTypeRepository const& types)
{
    using namespace serialization;
    std::string const path =
        serializer.Deserialize<std::string>(node["Type"], Mandatory(), Throw(true, Poco::Logger::root()));
    utils::Version const version = serializer.Deserialize<utils::Version>(
        node["TypeVersion"], Mandatory(),
        StandardValueErrorHandler<utils::Version>(utils::Version::Latest()));
    return types.Get(path).Get(version);
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
