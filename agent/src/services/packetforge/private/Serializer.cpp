/*
 * Gathers samples of the configured input streams in a cache and pushes the packages the cache
 * builds into entry 0 of the output stream. The constructor sets up the cache with its header,
 * inputs and triggers, and resolves the output stream last. After that the cache calls onData,
 * which takes the package out and pushes it; the destructor calls onData once more for the
 * remainder. The settings are also kept as text, and serialize writes the node from that text
 * without asking the cache.
 */
#include "Serializer.h"

#include <arvolt/parcelkit/LoggerWrapper.h>
#include <arvolt/parcelkit/MutexWrapper.h>
#include <arvolt/parcelkit/ParcelwirePackageHeader.h>
#include <arvolt/parcelkit/SampleDataCacheAV.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>

#include <Poco/Logger.h>
#include <Poco/NumberParser.h>
#include <Poco/UUID.h>

#include <stdexcept>

namespace parcelwire {

using namespace arvolt::configreads;

Serializer::Serializer(arvolt::core::serialization::INode const& node, arvolt::ServiceArgs const& args)
{
    Poco::Logger& logger = *args.logger;
    NodeRef const root(node);
    NodeRef const input = root["Input"];
    if (!input.Exists()) {
        if (logger.warning())
            logger.warning("No `Input` node in component \"" + readText(root["Name"]) + "\"");
        // Leaves cache_ and outputStream_ null and the stored settings empty, so onData returns at
        // once and serialize adds nothing.
        return;
    }
    arvolt::core::streamcore::StreamRepository& streams = *args.streamRepository;
    // The callback holds this, so the cache must not outlive the object. Until outputStream_ is
    // set further down, a call to onData returns before it takes anything out of the cache.
    cache_ = std::make_unique<arvolt::SampleDataCacheAV>([this] { onData(); });
    cache_->setLogger(new arvolt::LoggerWrapper(logger));
    cache_->mutex = new arvolt::MutexWrapper;

    arvolt::Parcelwire_V0 header;
    Poco::UUID endpoint;
    if (root["EndpointId"].Exists()) {
        endpoint = serializer().Deserialize<Poco::UUID>(root["EndpointId"], Mandatory(), Throw(true, logger));
        endpointId_ = endpoint.toString();
    } else {
        // endpointId_ stays empty here, so serialize writes no EndpointId and a node read again
        // takes the agent's own id once more.
        endpoint = arvolt::getUUID(streams);
    }
    endpoint.copyTo(reinterpret_cast<char*>(header.senderEndpoint));
    cache_->setPackageHeader(new arvolt::ParcelwirePackageHeader(header));

    for (NodeRef const& child : input.GetNodes()) {
        if (child.GetName() != "Subscription") {
            if (logger.warning())
                logger.warning("Input type '" + child.GetName() + "' not supported");
            continue;
        }
        if (!child["Stream"].Exists()) {
            if (logger.warning())
                logger.warning("Missing argument 'Stream'");
            continue;
        }
        Input record{"Stream", readText(child["Stream"]), readText(child["Rule"])};
        inputs_.push_back(record);
        arvolt::IStream& stream = streams.get(record.stream);
        cache_->addStream(record.stream, record.rule, *stream.streamType(), &streams);
    }

    NodeRef const triggers = root["Triggers"];
    std::vector<NodeRef> const triggerNodes =
        triggers.Exists() ? triggers.GetNodes() : std::vector<NodeRef>();
    // Covers a missing Triggers node as well as one without children: one sample is then enough
    // for a package.
    if (triggerNodes.empty())
        cache_->setTriggerCount(1);
    for (NodeRef const& trigger : triggerNodes) {
        std::string const key = trigger.GetName();
        if (key != "Count" && key != "Size")
            continue;
        std::string const text = trigger.GetValue();
        // The comma is accepted as a thousands separator, so "1,000" gives 1000. Text that is not
        // an unsigned number throws and ends the construction. triggers_ keeps the text as it was
        // written.
        unsigned const value = Poco::NumberParser::parseUnsigned(text, ',');
        triggers_[key] = text;
        if (key == "Count")
            cache_->setTriggerCount(value);
        else
            cache_->setTriggerSize(value);
    }

    outputStreamName_ = readMandatoryText(root["OutputStream"], logger);
    outputStream_ = &streams.get(outputStreamName_);
    // Packages travel in entry 0; any other entry type would lose every package at its push.
    arvolt::core::streamcore::StreamType const* type = outputStream_->streamType();
    if (type == nullptr || type->GetNumEntries() == 0 || type->GetType(0) != arvolt::BaseType::String)
        throw std::invalid_argument("Output stream \"" + outputStreamName_ +
                                    "\" cannot carry packages: its entry 0 is not a String entry");
}

Serializer::~Serializer()
{
    // An exception leaving a destructor would end the process, so a failing push is swallowed. The
    // cache has to be alive for this call, because onData does nothing once cache_ is null.
    try {
        onData();
    } catch (...) {
        // The last package has nowhere to go; the agent is shutting the component down.
    }
    cache_.reset();
}

void Serializer::onData()
{
    if (!cache_ || outputStream_ == nullptr)
        return;
    std::vector<char> package = cache_->createPackage();
    // The destructor calls in even when nothing was cached since the last package, and an empty
    // package must not become a sample.
    if (package.empty())
        return;
    arvolt::core::streamcore::Sample sample(outputStream_->streamType());
    // The pair marks the begin and end of the bytes, so zero bytes inside the package do not cut
    // it short. The vector stays alive until the push has returned.
    sample.Set(0, std::make_pair(package.data(), package.data() + package.size()));
    outputStream_->pushNew(sample, arvolt::CallerId());
}

void Serializer::serialize(arvolt::core::serialization::INode& node) const
{
    NodeRef root(&node);
    if (!outputStreamName_.empty())
        root.AddNode("OutputStream", 2).SetValue(outputStreamName_);
    if (!endpointId_.empty())
        root.AddNode("EndpointId", 2).SetValue(endpointId_);
    if (!inputs_.empty()) {
        NodeRef input = root.AddNode("Input", 1);
        for (Input const& record : inputs_) {
            NodeRef subscription = input.AddNode("Subscription", 1);
            subscription.AddNode(record.key, 2).SetValue(record.stream);
            if (!record.rule.empty())
                subscription.AddNode("Rule", 2).SetValue(record.rule);
        }
    }
    if (!triggers_.empty()) {
        NodeRef triggers = root.AddNode("Triggers", 1);
        // The map holds one text per key, so of two Count nodes the later one is written, which is
        // also the value the cache was given last.
        for (auto const& trigger : triggers_)
            triggers.AddNode(trigger.first, 2).SetValue(trigger.second);
    }
}

} // namespace parcelwire
