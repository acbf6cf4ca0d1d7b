/*
 * Unpacks Parcelwire messages from an input stream and pushes the samples they carry into local
 * streams. The constructor reads the configuration and subscribes; from then on each pushed
 * message goes through onSample to unpack, which reads header, shapes and samples in that order.
 * The configured mode decides how a target stream is chosen and how a sample is converted to its
 * type. A message that cannot be parsed is dropped with a warning, while a sample that finds no
 * target or cannot be pushed is skipped alone.
 */
#include "Deserializer.h"

#include <arvolt/packager/PackageFormat.h>
#include <arvolt/parcelkit/Converters.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/Logger.h>

#include <utilh/memstream.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace parcelwire {

using namespace arvolt::configreads;
using arvolt::IStream;
using arvolt::SampleDataHelper;
using arvolt::SampleDataShapeHelper;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::StreamTypeCollection;
using arvolt::utils::Version;

namespace {

// The raw 16 bytes, in the network byte order that Poco's copyTo writes, for direct comparison
// with the sender in a message header.
std::array<std::uint8_t, 16> bytesOf(Poco::UUID const& uuid)
{
    std::array<std::uint8_t, 16> bytes{};
    uuid.copyTo(reinterpret_cast<char*>(bytes.data()));
    return bytes;
}

// Takes two steps: the sample's index leads to its stream, and the stream's index to the type.
arvolt::SampleTypeHelper const& recordType(SampleDataShapeHelper const& shapes,
                                           SampleDataHelper const& sample)
{
    return shapes.types.at(shapes.streams.at(sample.streamIndex).typeIndex);
}

} // namespace

// A missing InputStream or Mappings node gives a warning and an idle component without a
// subscription, whereas an unknown method or a separator of the wrong length throws. Until
// configured otherwise, the foreign separator equals the local one, so names stay as they are.
Deserializer::Deserializer(arvolt::core::serialization::INode const& node, arvolt::ServiceArgs const& args)
    : logger_(*args.logger), types_(*args.streamTypeRepository), streams_(*args.streamRepository),
      foreignGroupSeparator_(streams_.groupSeparator())
{
    NodeRef const root(node);
    componentName_ = readText(root["Name"]);
    NodeRef const input = root["InputStream"];
    NodeRef const mappings = root["Mappings"];
    for (auto const& required :
         {std::make_pair("InputStream", input), std::make_pair("Mappings", mappings)}) {
        if (!required.second.Exists()) {
            warn(std::string("No `") + required.first + "` node in component \"" + componentName_ + "\"");
            return;
        }
    }
    inputStreamName_ = readText(input);
    methodText_ = mappings["Method"].Exists() ? readText(mappings["Method"]) : "related-type";
    // Mode 0 requires the same type version and converts directly, 1 accepts whatever type the
    // target has, and 2 accepts any local version of the sender's type. Modes 1 and 2 map the
    // entries.
    if (methodText_ == "strict")
        mode_ = 0;
    else if (methodText_ == "entry-name")
        mode_ = 1;
    else if (methodText_ == "related-type")
        mode_ = 2;
    else
        throw std::invalid_argument("Invalid mapping method: " + methodText_);
    // When this is empty, samples go to the local stream that has the same name as the sender's.
    mappingOutputStream_ = readText(mappings["OutputStream"]);
    if (mappings["ForeignGroupSeparator"].Exists()) {
        std::string const separator = readText(mappings["ForeignGroupSeparator"]);
        if (separator.size() != 1)
            throw std::invalid_argument("ForeignGroupSeparator must have exactly one character");
        foreignGroupSeparator_ = separator[0];
        separatorConfigured_ = true;
    }

    NodeRef const filters = root["Filters"];
    // Without a Filters node the agent's own messages are dropped, so it does not unpack what it
    // sent itself. With the node, even an empty one, only the listed endpoints are dropped; the
    // agent's own id is then not added.
    if (!filters.Exists()) {
        dropList_.push_back(bytesOf(arvolt::getUUID(streams_)));
    } else {
        filtersConfigured_ = true;
        for (NodeRef const& child : filters.GetNodes()) {
            if (child.GetName() != "Drop") {
                warn("Unrecognized node '" + child.GetName() + "' in component '" + componentName_ + "'");
                continue;
            }
            Poco::UUID const id =
                serializer().Deserialize<Poco::UUID>(child["EndpointId"], Mandatory(), Throw(true, logger_));
            dropList_.push_back(bytesOf(id));
            dropTexts_.push_back(id.toString());
        }
    }

    // Subscribing comes last because onSample may be called from that moment on and uses the
    // settings read above. inputStream_ is set after it, as the destructor takes a non-null
    // pointer to mean that there is something to unsubscribe.
    IStream& stream = streams_.get(inputStreamName_);
    subscription_ = std::make_unique<arvolt::core::streamcore::StreamSubscription>(
        arvolt::core::streamcore::Always(), Poco::delegate(this, &Deserializer::onSample));
    stream.subscribe(*subscription_);
    inputStream_ = &stream;
}

Deserializer::~Deserializer()
{
    if (inputStream_ == nullptr)
        return;
    // An exception leaving a destructor would end the process, so a failed lookup or
    // unsubscription becomes a warning.
    try {
        streams_.get(inputStreamName_).unsubscribe(*subscription_);
    } catch (std::exception const& e) {
        warn("Couldn't unsubscribe from \"" + inputStreamName_ + "\" stream: " + e.what());
    }
}

void Deserializer::warn(std::string const& text) const
{
    if (logger_.warning())
        logger_.warning(text);
}

bool Deserializer::isBuiltIn(std::string const& path) const
{
    return arvolt::isAgentOwnPath(streams_, path);
}

void Deserializer::onSample(arvolt::core::streamcore::SubscriptionArgs& args)
{
    // Read in place: the pushed sample outlives this notification.
    auto range = const_cast<arvolt::core::streamcore::Sample&>(args.sample).getTempString(0);
    unpack(range.first, static_cast<std::size_t>(range.second - range.first));
}

// The parsers share one input stream, each continuing where the one before stopped, so their order
// is fixed by the message layout.
void Deserializer::unpack(char const* data, std::size_t size)
{
    utilh::imemstream in(data, size);
    arvolt::Parcelwire_V0 header;
    try {
        arvolt::toHeader(in, header);
    } catch (std::exception const&) {
        warn("Could not read header on \"" + inputStreamName_ + "\" stream");
        return;
    }
    // Compared before the shapes are read, so a filtered message costs no more than its header and
    // causes no warning.
    for (auto const& dropped : dropList_) {
        if (std::memcmp(dropped.data(), header.senderEndpoint, dropped.size()) == 0)
            return;
    }
    SampleDataShapeHelper shapes;
    try {
        arvolt::toShapes(in, shapes);
        char const local = streams_.groupSeparator();
        // Translated before the names are used to find streams. With '.' as the foreign and '/' as
        // the local separator, "a.b" becomes "a/b"; if the local separator is '\0', the foreign
        // one is left out, giving "ab".
        if (foreignGroupSeparator_ != local) {
            for (auto& stream : shapes.streams) {
                std::string translated;
                for (char c : stream.name) {
                    if (c != foreignGroupSeparator_)
                        translated += c;
                    else if (local != '\0')
                        translated += local;
                }
                stream.name = translated;
            }
        }
    } catch (std::exception const& e) {
        warn("Shapes corrupted on \"" + inputStreamName_ + "\" stream: " + e.what());
        return;
    }
    std::vector<SampleDataHelper> samples;
    try {
        arvolt::toSamples(in, shapes, samples);
    } catch (std::exception const& e) {
        warn("Data corrupted on \"" + inputStreamName_ + "\" stream: " + e.what());
        return;
    }
    for (SampleDataHelper const& record : samples) {
        std::string const& name = shapes.streams[record.streamIndex].name;
        std::uint16_t const typeIndex = shapes.streams[record.streamIndex].typeIndex;
        // Here the sender's name would choose the target, so the agent's built-in streams are
        // refused. A configured output stream is the user's choice and is not checked.
        if (mappingOutputStream_.empty() && isBuiltIn(name)) {
            warn("Stream: \"" + name + "\" is a built-in stream of the agent");
            continue;
        }
        IStream* target = mode_ == 0   ? getStreamStrict(shapes, record)
                          : mode_ == 1 ? getStream(shapes, record)
                                       : getStreamRelatedType(shapes, record);
        if (target == nullptr) {
            warn("Stream: \"" + name + "\" doesn't exist locally or has incompatible type");
            continue;
        }
        // The exception is caught per sample, so one that fails to convert or push does not hold
        // up those after it.
        try {
            arvolt::core::streamcore::Sample sample =
                mode_ == 0 ? arvolt::toAVSample(record, target->streamType())
                           : arvolt::mapToAVSample(record, shapes.types[typeIndex], target->streamType());
            target->pushNew(sample, arvolt::CallerId());
        } catch (std::exception const& e) {
            warn("Parcelwire couldn't push sample to stream \"" + name + "\": " + e.what());
        }
    }
}

IStream* Deserializer::getStream(SampleDataShapeHelper const& shapes, SampleDataHelper const& sample)
{
    if (!mappingOutputStream_.empty())
        return streams_.getPtr(mappingOutputStream_);
    return streams_.getPtr(shapes.streams.at(sample.streamIndex).name);
}

// Null if either the target stream or a local type of the sender's type name is missing. The
// stream may be set even then, so callers test the returned collection first.
StreamTypeCollection* Deserializer::localTypes(SampleDataShapeHelper const& shapes,
                                               SampleDataHelper const& sample, IStream*& stream)
{
    stream = getStream(shapes, sample);
    return stream == nullptr ? nullptr : types_.GetPtr(recordType(shapes, sample).name);
}

IStream* Deserializer::getStreamStrict(SampleDataShapeHelper const& shapes, SampleDataHelper const& sample)
{
    IStream* stream = nullptr;
    StreamTypeCollection* collection = localTypes(shapes, sample, stream);
    if (collection == nullptr)
        return nullptr;
    arvolt::SampleTypeHelper const& type = recordType(shapes, sample);
    // The sender's major and minor version are looked up with 0 as the third part: 2.3 finds
    // 2.3.0. The stream must use exactly that type object, not one that merely looks alike.
    StreamType* local =
        arvolt::typeAtVersion(*collection, Version(type.version.major, type.version.minor, 0));
    return local != nullptr && stream->streamType() == local ? stream : nullptr;
}

IStream* Deserializer::getStreamRelatedType(SampleDataShapeHelper const& shapes,
                                            SampleDataHelper const& sample)
{
    IStream* stream = nullptr;
    StreamTypeCollection* collection = localTypes(shapes, sample, stream);
    if (collection == nullptr)
        return nullptr;
    auto const& objects = collection->objects;
    // Any local version of the type will do: a sender's 1.2 may go into a stream of 1.0, which
    // strict mode would refuse. The entry mapping then bridges the difference.
    return std::find(objects.begin(), objects.end(), stream->streamType()) != objects.end() ? stream
                                                                                            : nullptr;
}

void Deserializer::serialize(arvolt::core::serialization::INode& node) const
{
    NodeRef root(&node);
    if (!inputStreamName_.empty())
        root.AddNode("InputStream", 2).SetValue(inputStreamName_);
    if (!mappingOutputStream_.empty() || !methodText_.empty() || separatorConfigured_) {
        NodeRef mappings = root.AddNode("Mappings", 1);
        if (!mappingOutputStream_.empty())
            mappings.AddNode("OutputStream", 2).SetValue(mappingOutputStream_);
        if (!methodText_.empty())
            mappings.AddNode("Method", 2).SetValue(methodText_);
        // Written only if it was configured, so that a default taken from this agent is not fixed
        // in the saved configuration.
        if (separatorConfigured_)
            mappings.AddNode("ForeignGroupSeparator", 2).SetValue(std::string(1, foreignGroupSeparator_));
    }
    // Written even without entries, because leaving the node out would bring back the default
    // filter on the agent's own id at the next load.
    if (filtersConfigured_) {
        NodeRef filters = root.AddNode("Filters", 1);
        for (std::string const& id : dropTexts_)
            filters.AddNode("Drop", 1).AddNode("EndpointId", 2).SetValue(id);
    }
}

} // namespace parcelwire
