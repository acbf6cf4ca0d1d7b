#pragma once

#include <string>

namespace Poco {
namespace OSP {

class BundleActivator;

// The one class loader of the process. It is never destroyed, so libraries whose code ran stay
// mapped until the process ends, and loading the same path again reuses the mapped image.
namespace ActivatorLibraries {

// Loads the library (its pocoBuildManifest fills the manifest) and makes a new activator of the class.
// Throws Poco::Exception subclasses; the library is released again when the class is not in it.
BundleActivator* create(std::string const& libraryPath, std::string const& className);
// Loads a library that names no activator, so that bundles linking it find it.
void load(std::string const& libraryPath);

} // namespace ActivatorLibraries
} // namespace OSP
} // namespace Poco
