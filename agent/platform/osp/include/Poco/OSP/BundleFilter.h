#pragma once

#include "Poco/OSP/BundleManifest.h"

#include <string>

namespace Poco {
namespace OSP {

// Lets the owner of a bundle repository skip archives found in the bundle directories.
class BundleFilter
{
public:
    virtual ~BundleFilter();
    virtual bool accept(std::string const& archivePath, BundleManifest const& manifest) const = 0;
};

} // namespace OSP
} // namespace Poco
