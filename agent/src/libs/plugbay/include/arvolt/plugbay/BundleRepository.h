#pragma once

#include <arvolt/plugbay/BundleNotFoundException.h>
#include <arvolt/plugbay/BundleParams.h>
#include <arvolt/serialization/Serializer.h>

#include <Poco/AutoPtr.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/OSP/Service.h>
#include <Poco/OSP/ServiceRef.h>

#include <istream>
#include <string>

namespace Poco {
class Logger;
}

namespace arvolt {

class BundleRepositoryPrivate;

// Hosts the bundle framework inside the agent's process: code cache, service registry, loader,
// the bundle directories and the framework's own services. Not thread-safe by itself: the agent
// serialises start-up, and later callers only install, uninstall and look up.
class BundleRepository
{
public:
    // Hosts no framework; only destruction is allowed.
    BundleRepository();
    BundleRepository(Poco::Logger& logger, OSPInfo const& ospInfo, std::string const& agentVersion);
    ~BundleRepository();
    BundleRepository(BundleRepository const&) = delete;
    BundleRepository& operator=(BundleRepository const&) = delete;

    // Throws BundleNotFoundException for an unknown name.
    Poco::OSP::Bundle* get(std::string const& symbolicName) const;
    // Null for an unknown name.
    Poco::AutoPtr<Poco::OSP::Bundle> getAutoPtr(std::string const& symbolicName) const;
    // Stops a started bundle and unloads it; BundleNotFoundException for an unknown name.
    void remove(std::string const& symbolicName);
    void clear();
    // Stops every started bundle, in reverse order of starting; they stay loaded.
    void stopAllBundles();

    // Stores and loads the archive; the bundle is neither resolved nor started.
    Poco::AutoPtr<Poco::OSP::Bundle> installBundle(std::istream& archive);
    // Stops an active bundle and uninstalls a resolved one; Poco::OSP::BundleException for an unknown name.
    void uninstallBundle(std::string const& symbolicName);

    // Null when the name is unknown.
    Poco::OSP::ServiceRef::Ptr getService(std::string const& serviceName) const;
    // A null service is ignored.
    void registerOSPService(std::string const& serviceName, Poco::AutoPtr<Poco::OSP::Service> const& service);

    // Loads, version-checks, resolves and starts the archive; failures are logged, never thrown.
    void add(std::string const& path);
    // Looks the bundle up as <lookup directory>/<name>_<version>/<name>_<version>.bndl.
    void add(BundleParams const& params);
    // Takes the lookup directories from the record, then adds every listed bundle in order.
    void add(BundleRepositoryParams const& params);
    // Loads what the bundle directories hold besides, resolves and starts everything.
    void startAllBundles();

    // The settings and every loaded bundle with its manifest version.
    BundleRepositoryParams getParams() const;

private:
    BundleRepositoryPrivate& impl() const;

    BundleRepositoryPrivate* d;
};

namespace core {
namespace serialization {

template <>
void Serializer<NodeRef>::SerializePrivate<BundleRepository>(NodeRef, BundleRepository const&,
                                                             SerializationResult&) const;

} // namespace serialization
} // namespace core
} // namespace arvolt
