/*
 * Forwards the public calls to the framework objects held in BundleRepositoryPrivate, and turns
 * unknown names into the exception or null result each call promises. Most calls go through
 * impl(), which throws when no framework is hosted; getAutoPtr and getService test the pointer
 * themselves and return null instead. The usual path is to construct, add the configured bundles,
 * then call startAllBundles for the rest. Loading and version checking of single archives happen
 * in the private class.
 */
#include "arvolt/plugbay/BundleRepository.h"

#include "BundleRepositoryPrivate.h"

#include <Poco/Exception.h>
#include <Poco/OSP/OSPException.h>

namespace arvolt {

BundleRepository::BundleRepository() : d(nullptr) {}

BundleRepository::BundleRepository(Poco::Logger& logger, OSPInfo const& ospInfo,
                                   std::string const& agentVersion)
    : d(new BundleRepositoryPrivate(logger, ospInfo, agentVersion))
{
}

BundleRepository::~BundleRepository()
{
    delete d;
}

// Gives the guarded access to the framework: on a default-constructed object it throws
// Poco::NullPointerException instead of dereferencing null.
BundleRepositoryPrivate& BundleRepository::impl() const
{
    if (!d)
        throw Poco::NullPointerException("BundleRepository hosts no bundle framework");
    return *d;
}

Poco::OSP::Bundle* BundleRepository::get(std::string const& symbolicName) const
{
    Poco::AutoPtr<Poco::OSP::Bundle> bundle = impl().loader->findBundle(symbolicName);
    if (bundle.isNull())
        throw BundleNotFoundException(symbolicName);
    // The loader keeps the bundle alive while it is loaded.
    return bundle.get();
}

Poco::AutoPtr<Poco::OSP::Bundle> BundleRepository::getAutoPtr(std::string const& symbolicName) const
{
    // Does not use impl(), because a call without a framework must log and return null here, not
    // throw. With no private object there is no configured logger either, hence the root logger.
    if (!d || !d->loader) {
        Poco::Logger& logger = d ? d->logger : Poco::Logger::root();
        logger.error("Could not get bundle '" + symbolicName +
                     "'. Reason: Bundle loader is not initialized yet.");
        return Poco::AutoPtr<Poco::OSP::Bundle>();
    }
    return d->loader->findBundle(symbolicName);
}

void BundleRepository::remove(std::string const& symbolicName)
{
    auto& p = impl();
    Poco::AutoPtr<Poco::OSP::Bundle> bundle = p.loader->findBundle(symbolicName);
    if (bundle.isNull())
        throw BundleNotFoundException(symbolicName);
    // The comparison relies on the order of the state constants: STARTING and what follows it need
    // a stop before the unload.
    if (bundle->state() >= Poco::OSP::Bundle::STARTING)
        bundle->stop();
    p.loader->unloadBundle(bundle);
}

void BundleRepository::clear()
{
    auto& p = impl();
    // Stopping comes first, so that started bundles can shut down while they are all still loaded.
    p.loader->stopAllBundles();
    p.loader->unloadAllBundles();
}

void BundleRepository::stopAllBundles()
{
    impl().loader->stopAllBundles();
}

Poco::AutoPtr<Poco::OSP::Bundle> BundleRepository::installBundle(std::istream& archive)
{
    return impl().frameworkRepository->installBundle(archive);
}

void BundleRepository::uninstallBundle(std::string const& symbolicName)
{
    Poco::AutoPtr<Poco::OSP::Bundle> bundle = impl().loader->findBundle(symbolicName);
    if (bundle.isNull())
        throw Poco::OSP::BundleException("Bundle not found", 0);
    // The state is read again below, after the stop, so an active bundle that has dropped back to
    // RESOLVED is uninstalled in the same call. One that was never resolved is left as it is,
    // without an exception.
    if (bundle->state() == Poco::OSP::Bundle::ACTIVE)
        bundle->stop();
    if (bundle->state() >= Poco::OSP::Bundle::RESOLVED)
        bundle->uninstall();
}

Poco::OSP::ServiceRef::Ptr BundleRepository::getService(std::string const& serviceName) const
{
    if (!d || !d->registry)
        return Poco::OSP::ServiceRef::Ptr();
    return d->registry->findByName(serviceName);
}

void BundleRepository::registerOSPService(std::string const& serviceName,
                                          Poco::AutoPtr<Poco::OSP::Service> const& service)
{
    // Tested before impl(), so a null service is ignored even when no framework is hosted.
    if (service.isNull())
        return;
    impl().registry->registerService(serviceName, service, Poco::OSP::Properties());
}

void BundleRepository::add(std::string const& path)
{
    impl().add(path);
}

void BundleRepository::add(BundleParams const& params)
{
    impl().add(params);
}

void BundleRepository::add(BundleRepositoryParams const& params)
{
    auto& p = impl();
    // Replaces the previous lookup directories. This is the step that fills them; adding by
    // BundleParams before it logs an error and loads nothing.
    p.lookupDirectories = params.ospInfo.BundleDirectory;
    // A bundle that fails to load is logged inside add, so the ones after it still get their turn.
    for (auto const& bundle : params.bundles)
        p.add(bundle);
}

void BundleRepository::startAllBundles()
{
    auto& p = impl();
    // The order matters: a bundle must be loaded before it can be resolved, and resolved before it
    // can start.
    p.frameworkRepository->loadBundles();
    p.loader->resolveAllBundles();
    p.loader->startAllBundles();
}

BundleRepositoryParams BundleRepository::getParams() const
{
    auto& p = impl();
    BundleRepositoryParams params;
    // These are the settings as configured, with path variables not expanded.
    params.ospInfo = p.ospInfo;
    for (auto const& bundle : p.loader->listBundles()) {
        auto const& v = bundle->version();
        params.bundles.push_back(
            BundleParams{bundle->symbolicName(), utils::Version(static_cast<std::uint8_t>(v.major()),
                                                                static_cast<std::uint8_t>(v.minor()),
                                                                static_cast<std::uint16_t>(v.revision()))});
    }
    return params;
}

namespace core {
namespace serialization {

template <>
void Serializer<NodeRef>::SerializePrivate<BundleRepository>(NodeRef node, BundleRepository const& repository,
                                                             SerializationResult&) const
{
    // Goes through the writer for BundleRepositoryParams, so the output holds the loaded bundles
    // and none of the directories.
    Serialize(node, repository.getParams(), Optional(), StandardErrorHandler());
}

} // namespace serialization
} // namespace core
} // namespace arvolt
