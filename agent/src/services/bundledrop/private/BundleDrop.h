#pragma once

#include <arvolt/service/Service.h>

#include <memory>

namespace arvolt {

class BundleDropPrivate;

// Installs and uninstalls bundles by the commands pushed into "BundleDeployment", reporting into
// "BundleDeploymentReport". Only archives signed by one of the configured trusted keys install.
class BundleDrop : public Service
{
public:
    explicit BundleDrop(Poco::Logger& logger);
    ~BundleDrop() override;

    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;

private:
    std::unique_ptr<BundleDropPrivate> d;
};

} // namespace arvolt
