/*
 * Holds the framework objects behind the public class, which reaches into these public members
 * directly. The constructor fills them in dependency order, and the overload of add for a
 * configured bundle ends in the one for a path.
 */
#pragma once

#include "arvolt/plugbay/BundleParams.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/OSP/BundleLoader.h>
#include <Poco/OSP/BundleRepository.h>
#include <Poco/OSP/CodeCache.h>
#include <Poco/OSP/ServiceRegistry.h>
#include <Poco/OSP/SystemEvents.h>
#include <Poco/Util/LayeredConfiguration.h>

#include <memory>
#include <string>
#include <vector>

namespace arvolt {

// The framework objects of one BundleRepository. Declaration order is destruction order in reverse.
class BundleRepositoryPrivate
{
public:
    BundleRepositoryPrivate(Poco::Logger& logger, OSPInfo const& ospInfo, std::string const& agentVersion);
    ~BundleRepositoryPrivate();

    void add(std::string const& path);
    void add(BundleParams const& params);
    // "Could not add bundle from path '<path>'. Reason: '<reason>'."
    void logAddFailure(std::string const& path, std::string const& reason);

    OSPInfo ospInfo;
    std::unique_ptr<Poco::OSP::CodeCache> codeCache;
    // Declared before the loader so that it outlives it; the bundle contexts are created with a
    // reference to this registry.
    std::unique_ptr<Poco::OSP::ServiceRegistry> registry;
    std::unique_ptr<Poco::OSP::BundleLoader> loader;
    std::unique_ptr<Poco::OSP::BundleRepository> frameworkRepository;
    // Not owned; the logger must outlive this object.
    Poco::Logger& logger;
    Poco::OSP::SystemEvents systemEvents;
    // Empty after construction; set when a BundleRepositoryParams record is added.
    std::vector<std::string> lookupDirectories;
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration;
    std::string agentVersion;

private:
    void createCodeCache();
    void createFrameworkRepository();
    void loadConfigFile(std::string const& path, int priority);
    void registerFrameworkServices();
    // Leaves refusal untouched when the path is acceptable, so pass in an empty string.
    std::string archivePathFor(BundleParams const& params, std::string& refusal) const;
};

} // namespace arvolt
