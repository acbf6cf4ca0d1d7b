/*
 * Rebuilds a history stream from its node: the type is looked up first, then the stream is created
 * with its capacity, and finally the stored samples are pushed into it. pushSamples also works
 * alone on a stream that already exists.
 */
#include "StreamNodeReader.h"

#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>

#include <exception>
#include <string>

namespace arvolt {
namespace core {
namespace streamcore {
namespace streamnode {

using serialization::INode;
using serialization::NodeRef;
using serialization::Serializer;

StreamType* resolveType(Serializer<NodeRef> const& serializer, INode const& node, StreamTypeRepository const& types)
{
    using namespace serialization;
    std::string const path =
        serializer.Deserialize<std::string>(node["Type"], Mandatory(), Throw(true, Poco::Logger::root()));
    utils::Version const version = serializer.Deserialize<utils::Version>(
        node["TypeVersion"], Mandatory(), StandardValueErrorHandler<utils::Version>(utils::Version::Latest()));
    return types.Get(path).Get(version);
}

std::unique_ptr<HistoryStream> readHistoryStream(Serializer<NodeRef> const& serializer, INode const& node,
                                                 StreamTypeRepository const& types)
{
    using namespace serialization;
    // Resolved outside the try, so a missing or unknown type keeps its own exception, while
    // failures in the size or the samples become StreamCreateException.
    StreamType* type = resolveType(serializer, node, types);
    try {
        // A capacity that is missing or 0 falls back to 1.
        unsigned const maxSize = serializer.Deserialize<unsigned>(node["MaxSize"], GreaterThan(0u),
                                                                  StandardValueErrorHandler<unsigned>(1));
        auto stream = std::make_unique<HistoryStream>(type, maxSize);
        pushSamples(*stream, serializer, node);
        return stream;
    } catch (std::exception const& e) {
        throw StreamCreateException(e.what());
    }
}

void pushSamples(HistoryStream& stream, Serializer<NodeRef> const& serializer, INode const& node)
{
    // Samples are parsed by the stream's own type. If one fails, those before it have already been
    // pushed.
    for (NodeRef const& child : node["Samples"].GetNodes()) {
        stream.pushNew(Sample(stream.streamType(), serializer, child), CallerId());
    }
}

} // namespace streamnode
} // namespace streamcore
} // namespace core
} // namespace arvolt
