/*
 * Loads bundle libraries through one process-wide class loader and creates the activator object
 * that a bundle names.
 */
#include "ActivatorLibraries.h"

#include "Poco/OSP/BundleActivator.h"

#include <Poco/ClassLoader.h>
#include <Poco/Exception.h>

namespace Poco {
namespace OSP {
namespace ActivatorLibraries {

namespace {

Poco::ClassLoader<BundleActivator>& classLoader()
{
    static auto* loader = new Poco::ClassLoader<BundleActivator>;
    return *loader;
}

} // namespace

BundleActivator* create(std::string const& libraryPath, std::string const& className)
{
    auto& loader = classLoader();
    loader.loadLibrary(libraryPath);
    auto const& manifest = loader.manifestFor(libraryPath);
    auto it = manifest.find(className);
    if (it == manifest.end()) {
        // Gives back the load taken above. The loader counts loads per path, so a library that an
        // earlier call also loaded stays mapped.
        loader.unloadLibrary(libraryPath);
        throw Poco::NotFoundException("Activator class not in the library's manifest", className);
    }
    // The caller owns the new object.
    return it->create();
}

void load(std::string const& libraryPath)
{
    classLoader().loadLibrary(libraryPath);
}

} // namespace ActivatorLibraries
} // namespace OSP
} // namespace Poco
