#pragma once

#include "BundleSpec.h"

#include <Poco/Crypto/RSAKey.h>

#include <string>

namespace bundlecreator {

// Writes <outputDir>/<symbolicName>_<version>.bndl and returns its path. Each file is stored under
// its own file name, the library under "lib/", the manifest as "META-INF/MANIFEST.MF". With a key,
// the archive also gets the signature entry over all the others.
std::string writeBundle(BundleSpec const& spec, std::string const& outputDir,
                        Poco::Crypto::RSAKey const* signKey = nullptr);

} // namespace bundlecreator
