/*
 * Connects a bundle's activator to the service factory, so that one bundle can offer several
 * service types under its own version. A derived activator implements the two hooks, which can
 * call the templates here once for each component. Registration files a creator by name and
 * version and then adds the stream types; unregistration takes both out again. Both sides work on
 * the same factory maps and must be given the same name and context to meet the same entry. A
 * separate template fills the manifest through which the class loader finds the activator.
 */
#pragma once

#include <arvolt/service/Creator.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/ServiceBundleInfo.h>
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/utils/Version.h>
#include <arvolt/utils/VersionedObjectExceptions.h>

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/Manifest.h>
#include <Poco/MetaObject.h>
#include <Poco/OSP/BundleActivator.h>
#include <Poco/OSP/BundleContext.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace arvolt {

class Service;

// The activator of a bundle that offers several service types: the hooks register and unregister
// each component type under the bundle's version.
class MulticomponentBundleActivator : public Poco::OSP::BundleActivator
{
public:
    using Context = Poco::AutoPtr<Poco::OSP::BundleContext>;

    void start(Context context) override;
    void stop(Context context) override;
    ~MulticomponentBundleActivator() override;

protected:
    virtual void registerComponents(Poco::Logger& logger, ServiceFactory& factory,
                                    Context const& context) = 0;
    virtual void unregisterComponents(Poco::Logger& logger, ServiceFactory& factory,
                                      Context const& context) = 0;

    // Name and bundle version; an empty name takes the bundle's manifest name.
    static TypeInfo componentType(std::string const& name, Context const& context);

    // Adds a creator of S and the type group of the name; an existing version only logs a warning.
    template <class S, class TM>
    static void registerComponent(Poco::Logger& logger, ServiceFactory& factory, Context const& context,
                                  std::string const& name)
    {
        TypeInfo const type = componentType(name, context);
        std::string const version = type.version.toString();
        // Inserts a null placeholder, so a collection is built only for a name that is new. With
        // versions 1.0 and 2.0 of one name, the second call finds the first one's collection and
        // adds to it.
        auto inserted = factory.creators.emplace(type.name, nullptr);
        if (inserted.second) {
            inserted.first->second = std::make_shared<utils::VersionedCollection<ICreator<Service>>>();
            inserted.first->second->collectionName = type.name;
        }
        try {
            // Add must come before the stream types: when the version exists it throws, and the
            // line that adds the types is skipped. Other exceptions pass on to the caller.
            inserted.first->second->Add(new Creator<Service, S>, type.version);
            TM().add(addStreamTypeGroup(type.name, *factory.streamTypeRepository));
            if (logger.information())
                logger.information("Added type '" + type.name + "' in version " + version + ".");
        } catch (utils::VersionedObjectAlreadyExistsException const&) {
            if (logger.warning())
                logger.warning("Service type '" + type.name +
                               "' could not be registered. Reason: Service type of version '" + version +
                               "' already exists.");
        }
    }

    template <class TM>
    static void unregisterComponent(Poco::Logger& logger, ServiceFactory& factory, Context const& context,
                                    std::string const& name)
    {
        TypeInfo const type = componentType(name, context);
        auto found = factory.creators.find(type.name);
        if (found != factory.creators.end()) {
            found->second->Remove(type.version);
            // The name goes only with its last version; while another bundle version is still
            // registered, its creators stay reachable.
            if (found->second->objects.empty())
                factory.creators.erase(found);
        }
        auto& types = *factory.streamTypeRepository;
        auto& group = addStreamTypeGroup(type.name, types);
        // The types must leave the group first, since the next call drops the group only when
        // nothing is left in it.
        TM().remove(group);
        removeStreamTypeGroupIfEmpty(group, types);
        if (logger.information())
            logger.information("Removed type '" + type.name + "' in version '" + type.version.toString() +
                               "'.");
    }

private:
    // Logs the bundle's start or stop.
    static void tell(ServiceBundleInfo const& info, char const* state);
};

// The class-library manifest of a bundle whose one class is the activator A, under its name.
template <class A> bool buildActivatorManifest(Poco::ManifestBase* manifest, char const* activatorName)
{
    using Manifest = Poco::Manifest<Poco::OSP::BundleActivator>;
    // Compares type names because the cast below is unchecked; null or a manifest for another base
    // class yields false.
    if (manifest == nullptr || std::string(manifest->className()) != typeid(Manifest).name())
        return false;
    auto* activators = static_cast<Manifest*>(manifest);
    // A repeated call finds the name, adds nothing and still returns true.
    if (activators->find(activatorName) == activators->end()) {
        using Meta = Poco::MetaObject<A, Poco::OSP::BundleActivator>;
        // The manifest owns the meta object only after a successful insert, so the pointer is
        // released only then and otherwise deleted here.
        std::unique_ptr<Meta> meta(new Meta(activatorName));
        if (activators->insert(meta.get()))
            meta.release();
    }
    return true;
}

} // namespace arvolt
