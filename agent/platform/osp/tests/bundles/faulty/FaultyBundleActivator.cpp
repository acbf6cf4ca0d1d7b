// A test bundle whose start always fails; it requires the greeter bundle.

#include <Poco/ClassLibrary.h>
#include <Poco/OSP/BundleActivator.h>

#include <stdexcept>

namespace osptest {

class FaultyBundleActivator : public Poco::OSP::BundleActivator
{
public:
    void start(Poco::OSP::BundleContext::Ptr) override { throw std::runtime_error("refusing to start"); }
    void stop(Poco::OSP::BundleContext::Ptr) override {}
};

} // namespace osptest

POCO_BEGIN_MANIFEST(Poco::OSP::BundleActivator)
POCO_EXPORT_CLASS(osptest::FaultyBundleActivator)
POCO_END_MANIFEST
