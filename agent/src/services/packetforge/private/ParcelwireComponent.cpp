/*
 * Puts one converter behind the agent's service interface and offers that service under two type
 * names. The node's Type decides which converter init builds; serialize passes its node on to that
 * converter and adds nothing when none is held, and shutdown destroys it. The bundle activator
 * registers and unregisters from one name table, and the exported manifest function makes the
 * activator known to the bundle loader.
 */
#include "ParcelwireComponent.h"

#include "Deserializer.h"
#include "Serializer.h"

#include <arvolt/parcelkit/MulticomponentBundleActivator.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>

#include <Poco/ClassLibrary.h>

#include <stdexcept>

namespace arvolt {

using namespace configreads;

ParcelwireComponent::ParcelwireComponent(Poco::Logger& logger) : Service(logger), logger_(logger) {}

ParcelwireComponent::~ParcelwireComponent() = default;

void ParcelwireComponent::init(INode const& node, ServiceArgs const& args)
{
    NodeRef const root(node);
    std::string const type = readMandatoryText(root["Type"], logger_);
    std::unique_ptr<parcelwire::Converter> next;
    if (type == "ParcelwireSerializer")
        next = std::make_unique<parcelwire::Serializer>(node, args);
    else if (type == "ParcelwireDeserializer")
        next = std::make_unique<parcelwire::Deserializer>(node, args);
    else
        throw std::logic_error("Unknown component type");
    // The old converter is destroyed by this move, after the new one is complete, so during a
    // second init both exist for a while. An old Serializer sends its cached samples at this
    // point.
    converter_ = std::move(next);
}

void ParcelwireComponent::shutdown()
{
    // Destroying a Serializer pushes its last package, so the output stream must still exist when
    // this runs.
    converter_.reset();
}

void ParcelwireComponent::serialize(INode& node) const
{
    if (converter_)
        converter_->serialize(node);
}

// Offers "ParcelwireSerializer" and "ParcelwireDeserializer" from one bundle.
class PacketForgeBundleActivator : public MulticomponentBundleActivator
{
protected:
    void registerComponents(Poco::Logger& logger, ServiceFactory& factory, Context const& context) override
    {
        for (char const* name : componentNames)
            registerComponent<ParcelwireComponent, ParcelwireComponentStreamTypeManager>(logger, factory,
                                                                                         context, name);
    }
    void unregisterComponents(Poco::Logger& logger, ServiceFactory& factory, Context const& context) override
    {
        for (char const* name : componentNames)
            unregisterComponent<ParcelwireComponentStreamTypeManager>(logger, factory, context, name);
    }

private:
    static constexpr char const* componentNames[] = {"ParcelwireSerializer", "ParcelwireDeserializer"};
};

} // namespace arvolt

extern "C" bool POCO_LIBRARY_API pocoBuildManifest(Poco::ManifestBase* manifest)
{
    return arvolt::buildActivatorManifest<arvolt::PacketForgeBundleActivator>(
        manifest, "arvolt::PacketForgeBundleActivator");
}
