/*
 * Offers bundle installation under a service name by passing the archive stream to the repository,
 * whose result and exceptions reach the caller unchanged.
 */
#include "Poco/OSP/BundleInstallerService.h"

#include "Poco/OSP/BundleRepository.h"

namespace Poco {
namespace OSP {

std::string const BundleInstallerService::SERVICE_NAME = "osp.core.installer";

BundleInstallerService::BundleInstallerService(BundleRepository& repository) : _repository(repository) {}

BundleInstallerService::~BundleInstallerService() = default;

Bundle::Ptr BundleInstallerService::installBundle(std::istream& archive)
{
    return _repository.installBundle(archive);
}

} // namespace OSP
} // namespace Poco
