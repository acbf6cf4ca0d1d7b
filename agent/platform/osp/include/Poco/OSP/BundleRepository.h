#pragma once

#include "Poco/OSP/Bundle.h"
#include "Poco/OSP/BundleFilter.h"

#include <istream>
#include <string>
#include <vector>

namespace Poco {
namespace OSP {

class BundleLoader;

// The bundle directories: archives found there are loaded, archives installed from a stream are
// stored in the last one as <symbolicName>_<version>/<symbolicName>_<version>.bndl.
class BundleRepository
{
public:
    BundleRepository(std::vector<std::string> const& directories, BundleLoader& loader,
                     BundleFilter* filter = nullptr);

    // Loads every "*.bndl" directly in a bundle directory or one level below it, the highest version
    // of each symbolic name per directory, unless that name is loaded already. Never throws.
    void loadBundles();
    // Stores the archive and loads it (INSTALLED, neither resolved nor started).
    // Throws BundleInstallException for an unreadable archive or a name that is installed already.
    Bundle::Ptr installBundle(std::istream& archive);

    std::vector<std::string> const& directories() const { return _directories; }

private:
    std::vector<std::string> _directories;
    BundleLoader& _loader;
    BundleFilter* _filter;
};

} // namespace OSP
} // namespace Poco
