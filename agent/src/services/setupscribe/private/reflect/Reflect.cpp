#include "Reflect.h"

#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SecretMask.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <sstream>
#include <stdexcept>

namespace arvolt {

namespace NodeFlag = core::serialization::NodeFlag;
using core::serialization::NodeFlags;
using core::serialization::NodeRef;
using core::serialization::Serializer;
using core::serialization::XmlArchive;

namespace {

void maskTree(NodeRef node)
{
    for (NodeRef child : node.GetNodes()) {
        std::string const value = child.GetValue();
        if (!value.empty()) {
            std::string const masked = maskSecrets(child.GetName(), value);
            if (masked != value) {
                child.SetValue(masked);
            }
        }
        maskTree(child);
    }
}

// Copies the stream section, leaving out the stored samples of the stream at `skipped`: the
// built-in stream keeps the previous document, which must not nest into the next one.
void copySection(NodeRef const& from, NodeRef to, std::string const& groupPath, std::string const& skipped)
{
    for (NodeRef const& child : from.GetNodes()) {
        std::string const name = child.GetName();
        NodeFlags const flags = child.GetFlags() != 0 ? child.GetFlags() : NodeFlag::Element;
        bool const element = (flags & NodeFlag::Attribute) == 0;
        std::string path = groupPath;
        if (element && name == "Group") {
            std::string const groupName = child["Name"].GetValue();
            path = groupPath.empty() ? groupName : groupPath + "." + groupName;
        } else if (element && name == "Stream") {
            path = groupPath + "." + child["Name"].GetValue();
        } else if (element && name == "Samples" && groupPath == skipped) {
            continue;
        }
        NodeRef copy = to.AddNode(name, flags);
        std::string const value = child.GetValue();
        if (!value.empty() || !element) {
            copy.SetValue(value);
        }
        copySection(child, copy, path, skipped);
    }
}

std::string reasonOf(std::exception const& e)
{
    if (auto const* poco = dynamic_cast<Poco::Exception const*>(&e)) {
        return poco->displayText();
    }
    return e.what();
}

} // namespace

Reflect::Reflect(core::streamcore::StreamTypeRepository* types, core::streamcore::StreamRepository* streams,
                 BundleRepository* bundles, ServiceRepository* services, Poco::Logger* logger)
    : types_(types), streams_(streams), bundles_(bundles), services_(services), logger_(logger)
{
}

HistoryStream& Reflect::builtInStream() const
{
    std::string const separator(1, streams_->groupSeparator());
    return streams_->get<HistoryStream>(getUUID(*streams_).toString() + separator + "GlobalConfig");
}

std::string Reflect::build(std::string& masked) const
{
    Serializer<NodeRef> const serializer;
    XmlArchive archive("GlobalConfig");
    NodeRef root = archive.GetRoot();
    NodeRef typesNode = root.AddNode("StreamTypeRepository", NodeFlag::Element);
    types_->Serialize(serializer, typesNode);

    XmlArchive streamSection("StreamRepository");
    NodeRef streamSectionRoot = streamSection.GetRoot();
    streams_->Serialize(serializer, streamSectionRoot);
    std::string const skipped = getUUID(*streams_).toString() + "." + "GlobalConfig";
    copySection(streamSectionRoot, root.AddNode("StreamRepository", NodeFlag::Element), "", skipped);

    serializer.Serialize(root.AddNode("BundleRepository", NodeFlag::Element), *bundles_,
                         core::serialization::Optional(), core::serialization::StandardErrorHandler());
    serializer.Serialize(root.AddNode("ServiceRepository", NodeFlag::Element), *services_,
                         core::serialization::Optional(), core::serialization::StandardErrorHandler());

    std::ostringstream real;
    archive.Save(real);
    maskTree(root);
    std::ostringstream shown;
    archive.Save(shown);
    masked = shown.str();
    return real.str();
}

std::string Reflect::fillGlobalConfigBuiltInStream() const
{
    try {
        std::string masked;
        std::string real = build(masked);
        HistoryStream& stream = builtInStream();
        core::streamcore::Sample sample(stream.streamType());
        sample.Set(sample.EntryId("Content"), masked);
        stream.pushNew(sample, CallerId());
        return real;
    } catch (std::exception const& e) {
        if (logger_ != nullptr && logger_->error()) {
            logger_->error("Could not fill 'GlobalConfig' stream. Reason: " + reasonOf(e));
        }
        throw;
    }
}

} // namespace arvolt
