// A test bundle: registers "osptest.greeter" while it runs, carrying the text of its resource.

#include <Poco/ClassLibrary.h>
#include <Poco/OSP/BundleActivator.h>
#include <Poco/OSP/Properties.h>
#include <Poco/OSP/ServiceRegistry.h>
#include <Poco/StreamCopier.h>

#include <memory>
#include <stdexcept>

namespace arvolt {
namespace testsupport {

// Publishes an empty service object whose registration properties carry the greeting text, the
// bundle version and the persistent directory, so a test can read them from the registry without
// knowing this class; stopping withdraws the same name.
class GreeterService : public Poco::OSP::Service
{
};

class GreeterBundleActivator : public Poco::OSP::BundleActivator
{
public:
    void start(Poco::OSP::BundleContext::Ptr context) override
    {
        Poco::OSP::Properties properties;
        std::unique_ptr<std::istream> resource(context->thisBundle()->getResource("greeting.txt"));
        std::string greeting;
        // A bundle without the resource still starts and registers, with an empty greeting.
        if (resource)
            Poco::StreamCopier::copyToString(*resource, greeting);
        properties.set("greeting", greeting);
        properties.set("version", context->thisBundle()->version().toString());
        properties.set("persistentDirectory", context->persistentDirectory().toString());
        context->registry().registerService("osptest.greeter", new GreeterService, properties);
    }

    void stop(Poco::OSP::BundleContext::Ptr context) override
    {
        context->registry().unregisterService("osptest.greeter");
        // Looked up after the unregistration, so a stop that throws has already withdrawn the
        // greeter; a service registered under this name beforehand makes the stop fail.
        if (context->registry().findByName("osptest.greeter.failstop"))
            throw std::runtime_error("asked to fail on stop");
    }
};

} // namespace testsupport
} // namespace arvolt

POCO_BEGIN_MANIFEST(Poco::OSP::BundleActivator)
POCO_EXPORT_CLASS(arvolt::testsupport::GreeterBundleActivator)
POCO_END_MANIFEST
