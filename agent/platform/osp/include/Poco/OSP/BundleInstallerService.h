#pragma once

#include "Poco/OSP/Bundle.h"
#include "Poco/OSP/Service.h"

#include <istream>
#include <string>

namespace Poco {
namespace OSP {

class BundleRepository;

// Installs bundle archives into the framework's bundle repository.
class BundleInstallerService : public Service
{
public:
    using Ptr = Poco::AutoPtr<BundleInstallerService>;

    static std::string const SERVICE_NAME;

    explicit BundleInstallerService(BundleRepository& repository);

    Bundle::Ptr installBundle(std::istream& archive);

protected:
    ~BundleInstallerService() override;

private:
    BundleRepository& _repository;
};

} // namespace OSP
} // namespace Poco
