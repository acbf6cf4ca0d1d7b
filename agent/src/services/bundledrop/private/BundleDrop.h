#pragma once

#include <arvolt/service/ForwardingService.h>

#include <memory>

namespace arvolt {

class BundleDropPrivate;

// Installs and uninstalls bundles by the commands pushed into "BundleDeployment", reporting into
// "BundleDeploymentReport". Only archives signed by one of the configured trusted keys install.
class BundleDrop : public ForwardingService<BundleDropPrivate>
{
public:
    using ForwardingService::ForwardingService;
};

} // namespace arvolt
