#pragma once

#include "BundleSpec.h"

#include <string>

namespace bundlecreator {

// Writes <outputDir>/<symbolicName>_<version>.bndl and returns its path. Each file is stored under
// its own file name, the library under "lib/", the manifest as "META-INF/MANIFEST.MF".
std::string writeBundle(BundleSpec const& spec, std::string const& outputDir);

} // namespace bundlecreator
