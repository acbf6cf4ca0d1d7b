// A test bundle whose start always fails; it requires the greeter bundle.

#include <Poco/ClassLibrary.h>
#include <Poco/OSP/BundleActivator.h>

#include <stdexcept>

namespace arvolt {
namespace testsupport {

class FaultyBundleActivator : public Poco::OSP::BundleActivator
{
public:
    void start(Poco::OSP::BundleContext::Ptr) override { throw std::runtime_error("refusing to start"); }
    void stop(Poco::OSP::BundleContext::Ptr) override {}
};

} // namespace testsupport
} // namespace arvolt

POCO_BEGIN_MANIFEST(Poco::OSP::BundleActivator)
POCO_EXPORT_CLASS(arvolt::testsupport::FaultyBundleActivator)
POCO_END_MANIFEST
