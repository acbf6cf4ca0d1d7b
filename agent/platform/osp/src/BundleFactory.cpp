/*
 * Creates bundles for the loader, adding the language tag fixed at construction to the loader,
 * path, manifest and archive of the call.
 */
#include "Poco/OSP/BundleFactory.h"

namespace Poco {
namespace OSP {

BundleFactory::BundleFactory(LanguageTag const& language) : _language(language) {}

BundleFactory::~BundleFactory() = default;

Bundle::Ptr BundleFactory::createBundle(BundleLoader& loader, std::string const& path,
                                        BundleManifest const& manifest, BundleArchive const& archive)
{
    return Bundle::Ptr(new Bundle(loader, path, manifest, archive, _language));
}

} // namespace OSP
} // namespace Poco
