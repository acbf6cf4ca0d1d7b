/*
 * Publishes a sample to a target stream each time its Update method is called. Init decides
 * between two modes: with a source stream configured, the newest source sample is forwarded;
 * without one, a client id read once from "BaseClientInfo" is sent. Init also finds or creates the
 * target and checks its type, and it stores paths rather than stream pointers. Update therefore
 * looks the streams up again on every call and logs one that has gone instead of failing.
 * Serialize writes the paths back to the configuration.
 */
#include "PulseCast.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/RepositoryExceptions.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <stdexcept>

namespace arvolt {

using namespace configreads;

using core::streamcore::ItemNotFoundException;
using core::streamcore::Sample;

namespace {

// Used both to register the type and to look it up in init, so the two cannot drift apart.
utils::Version const clientInfoVersion(1, 0, 0);

} // namespace

class PulseCastPrivate
{
public:
    explicit PulseCastPrivate(Poco::Logger& logger) : logger(&logger) {}

    // Returns the stream or logs a warning and throws, so callers in init need no null check.
    // Needs streams to be set. The kind serves the message alone.
    HistoryStream& find(std::string const& kind, std::string const& path) const
    {
        if (auto* stream = streams->getPtr<HistoryStream>(path)) {
            return *stream;
        }
        std::string const text = Poco::format("Could not find %s stream '%s'.", kind, path);
        if (logger->warning()) {
            logger->warning(text, __FILE__, __LINE__);
        }
        throw ItemNotFoundException(text);
    }

    void init(Service::INode const& node, ServiceArgs const& args)
    {
        NodeRef const config(node);
        // Must come first, since find and the target lookup below go through it.
        streams = args.streamRepository;
        sourcePath = serializer().Deserialize<std::string>(config["SourceStream"]);

        // Type the target must have: that of the source, or the service's own ClientInfo type if
        // there is no source.
        core::streamcore::StreamType* expected = nullptr;
        if (!sourcePath.empty()) {
            expected = find("source", sourcePath).streamType();
        } else {
            // The id is read here once, so a later change in "BaseClientInfo" is not sent until
            // init runs again. If that stream is missing, init ends with the exception from find.
            Sample const info = find("source", "BaseClientInfo").getLatest();
            clientId = info.GetString(info.EntryId("ClientId"));
            // With '.' as the separator this gives "PulseCast.ClientInfo".
            std::string const path =
                std::string("PulseCast") + args.streamTypeRepository->groupSeparator() + "ClientInfo";
            expected = args.streamTypeRepository->Get(path).Get(clientInfoVersion);
        }

        // The separator is a single character, turned into a string so that it can be joined to
        // the name below.
        std::string const separator(1, streams->groupSeparator());
        targetPath = serializer().Deserialize<std::string>(config["TargetStream"]);
        if (!targetPath.empty()) {
            IStream* target = streams->getPtr(targetPath);
            if (target == nullptr) {
                // A missing target is created with the expected type and room for one sample, so
                // the check below matters for streams that existed before.
                target = streams->add(targetPath, new HistoryStream(expected, 1));
            }
            // Without this a forwarded sample could reach a stream of another layout; it is caught
            // at init instead of at each update.
            if (!expected->IsHashCompatible(target->streamType()->GetHash())) {
                char const* const format =
                    sourcePath.empty() ? "Target stream should have type: %s versus %s"
                                       : "Source and target stream have incompatible types: %s versus %s";
                throw std::runtime_error(
                    Poco::format(format, expected->GetFullName(), target->streamType()->GetFullName()));
            }
        } else {
            // The name is mandatory only on this path, where it has to supply the target: "beam"
            // with '.' becomes "beam.client_info".
            std::string const name =
                serializer().Deserialize<std::string>(config["Name"], Mandatory(), StandardErrorHandler());
            targetPath = name + separator + "client_info";
            streams->add(targetPath, new HistoryStream(expected, 1));
        }
    }

    // Writes the paths that are set and leaves out empty ones, so a missing source is still
    // missing when the configuration is read back. A target path built from the name is written as
    // well and then reads as an explicit target.
    void serialize(Service::INode& node) const
    {
        NodeRef const config(&node);
        for (auto const& [key, value] :
             {std::make_pair("SourceStream", sourcePath), std::make_pair("TargetStream", targetPath)}) {
            if (!value.empty()) {
                serializer().Serialize(NodeRef(config).AddNode(key, core::serialization::NodeFlag::Element),
                                       value, Optional(), StandardErrorHandler());
            }
        }
    }

    std::string sourcePath;
    std::string clientId;
    std::string targetPath;
    Poco::Logger* logger;
    core::streamcore::StreamRepository* streams = nullptr;
};

// Has to follow the full definition of PulseCastPrivate, which the template's members need.
template class ForwardingService<PulseCastPrivate>;

void PulseCast::setMembers(MemberRepository& members, StreamTypeRepository const&)
{
    addNativeMethod<PulseCast>(members, "Update", nullptr, nullptr, &PulseCast::update);
}

// Takes nothing from its arguments; what it sends comes from the state set by init. A missing
// stream or an empty source is logged and the call returns normally, so a later update can
// succeed.
void PulseCast::update(Method::StreamGroup&, Method::Inputs const&, Method::Outputs const&)
{
    // Null until init has run, so an early call does nothing.
    if (d->streams == nullptr) {
        return;
    }
    Poco::Logger& logger = *d->logger;
    IStream* target = d->streams->getPtr(d->targetPath);
    if (target == nullptr) {
        if (logger.warning()) {
            logger.warning(Poco::format("Could not find target stream '%s'.", d->targetPath), __FILE__,
                           __LINE__);
        }
        return;
    }
    if (!d->sourcePath.empty()) {
        auto* source = d->streams->getPtr<HistoryStream>(d->sourcePath);
        if (source == nullptr) {
            if (logger.warning()) {
                logger.warning(Poco::format("Could not find source stream '%s'.", d->sourcePath), __FILE__,
                               __LINE__);
            }
            return;
        }
        try {
            // getLatest throws on an empty source before anything is pushed, so the target keeps
            // its previous sample.
            target->pushNew(source->getLatest(), CallerId());
        } catch (core::streamcore::SampleNotFoundException const&) {
            if (logger.error()) {
                logger.error(Poco::format("Source stream '%s' is empty, check your setup.", d->sourcePath),
                             __FILE__, __LINE__);
            }
        } catch (ItemNotFoundException const&) {
            if (logger.error()) {
                logger.error(Poco::format("Source stream '%s' is empty, check your setup.", d->sourcePath),
                             __FILE__, __LINE__);
            }
        }
        return;
    }
    // Built from the target's own type, which init found compatible with ClientInfo, so the
    // "ClientId" entry can be looked up by name.
    Sample sample(target->streamType());
    sample.Set(sample.EntryId("ClientId"), d->clientId);
    target->pushNew(sample, CallerId());
}

// Declares the ClientInfo type with its single string entry, which init looks up when no source is
// configured.
PulseCastStreamTypeManager::PulseCastStreamTypeManager()
    : StreamTypeTableManager({
          {"ClientInfo", clientInfoVersion, {{"ClientId", BaseType::String}}},
      })
{
}

} // namespace arvolt

// Names the service and its type manager together, so the bundle brings along the type that init
// relies on.
ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::PulseCast, arvolt::PulseCastStreamTypeManager,
                               "arvolt::PulseCastBundleActivator")
