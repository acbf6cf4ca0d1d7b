#pragma once

#include <arvolt/service/Creator.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/ServiceBundleInfo.h>
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/utils/Version.h>
#include <arvolt/utils/VersionedObjectExceptions.h>

#include <Poco/AutoPtr.h>
#include <Poco/ClassLibrary.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/Manifest.h>
#include <Poco/MetaObject.h>
#include <Poco/OSP/BundleActivator.h>
#include <Poco/OSP/BundleContext.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace arvolt {

class Service;

// The record of the bundle the context belongs to. Throws Poco::NullPointerException without a
// context and std::logic_error when the factory has no record of the bundle.
inline ServiceBundleInfo requireServiceBundleInfo(Poco::AutoPtr<Poco::OSP::BundleContext> const& context)
{
    if (context.isNull()) {
        throw Poco::NullPointerException("bundle context");
    }
    ServiceBundleInfo info{"", "", utils::Version(1, 0, 0), nullptr, nullptr};
    if (!tryGetServiceBundleInfo(context, info)) {
        throw std::logic_error("Bundle info could not be retrieved. Factory OSP service not registered?");
    }
    return info;
}

// Registers the creator of the service class S with the agent's factory and the stream types of
// the manager TM in the type group named after the service type while its bundle runs. It keeps no
// state: start and stop look the bundle's record up each time.
template <class S, class TM> class ServiceBundleActivator : public Poco::OSP::BundleActivator
{
public:
    void start(Poco::AutoPtr<Poco::OSP::BundleContext> context) override
    {
        ServiceBundleInfo const info = requireServiceBundleInfo(context);
        Poco::Logger& logger = *info.logger;
        std::string const version = info.version.toString();
        try {
            info.factory->template registerType<S>(TypeInfo{info.typeName, info.version});
            auto& group = addStreamTypeGroup(info.typeName, *info.factory->streamTypeRepository);
            TM().add(group);
            if (logger.information()) {
                logger.information("Added type '" + info.typeName + "' in version " + version + ".", __FILE__,
                                   __LINE__);
            }
        } catch (utils::VersionedObjectAlreadyExistsException const&) {
            // A stream type of the service is there already, from another bundle of the type or the
            // configuration; the service itself is registered and usable.
            if (logger.warning()) {
                logger.warning("Service type '" + info.typeName +
                                   "' could not be registered. Reason: Service type of version '" + version +
                                   "' already exists.",
                               __FILE__, __LINE__);
            }
        }
        if (logger.information()) {
            logger.information("Bundle '" + info.bundleName + "' in version " + version + " started.",
                               __FILE__, __LINE__);
        }
    }

    void stop(Poco::AutoPtr<Poco::OSP::BundleContext> context) override
    {
        ServiceBundleInfo const info = requireServiceBundleInfo(context);
        Poco::Logger& logger = *info.logger;
        std::string const version = info.version.toString();

        auto& creators = info.factory->creators;
        auto const found = creators.find(info.typeName);
        if (found != creators.end()) {
            found->second->Remove(info.version);
            if (found->second->objects.empty()) {
                creators.erase(found);
            }
        }

        auto& types = *info.factory->streamTypeRepository;
        auto& group = addStreamTypeGroup(info.typeName, types);
        TM().remove(group);
        removeStreamTypeGroupIfEmpty(group, types);

        if (logger.information()) {
            logger.information("Removed type '" + info.typeName + "' in version '" + version + "'.", __FILE__,
                               __LINE__);
            logger.information("Bundle '" + info.bundleName + "' in version " + version + " stopped.",
                               __FILE__, __LINE__);
        }
    }
};

// The class-library manifest of a service bundle: one class, the activator, under its name. Every
// request gets a new activator.
template <class S, class TM>
bool buildServiceBundleManifest(Poco::ManifestBase* manifest, char const* activatorName)
{
    using Manifest = Poco::Manifest<Poco::OSP::BundleActivator>;
    if (manifest == nullptr || std::string(manifest->className()) != typeid(Manifest).name()) {
        return false;
    }
    auto* activators = static_cast<Manifest*>(manifest);
    if (activators->find(activatorName) == activators->end()) {
        using Meta = Poco::MetaObject<ServiceBundleActivator<S, TM>, Poco::OSP::BundleActivator>;
        std::unique_ptr<Meta> meta(new Meta(activatorName));
        if (activators->insert(meta.get())) {
            meta.release();
        }
    }
    return true;
}

} // namespace arvolt

// The one line a service bundle needs: exports the manifest function naming the activator of the
// service class and its stream-type manager under the given string.
#define ARVOLT_SERVICE_BUNDLE_MANIFEST(ServiceClass, TypeManagerClass, activatorName)                        \
    extern "C" bool POCO_LIBRARY_API pocoBuildManifest(Poco::ManifestBase* manifest)                         \
    {                                                                                                        \
        return ::arvolt::buildServiceBundleManifest<ServiceClass, TypeManagerClass>(manifest,                \
                                                                                    activatorName);          \
    }
