// A service test bundle: while it runs, the agent knows the stream type "Greeter.Greeting", so a
// test's global configuration can create streams of it.

#include <arvolt/service/ServiceBundleInfo.h>
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/ClassLibrary.h>
#include <Poco/Logger.h>
#include <Poco/OSP/BundleActivator.h>

namespace arvolt {
namespace testsupport {

// Adds one version of a stream type to the agent's repository on start and takes it out on stop.
// Both steps fetch the bundle info anew, leave the repository alone when that fails, and otherwise
// pass the group for the bundle's type name to the same type manager. Adding and removing share
// this constant, so stop removes exactly the version that start added.
utils::Version const greetingVersion(1, 0, 0);

class TypeGreeterTypes : public StreamTypeManager
{
public:
    void add(core::streamcore::StreamTypeCollectionGroup& group) const override
    {
        group.Add("Greeting")->Add(greetingVersion)->Add("Text", BaseType::String, 1);
    }

    void remove(core::streamcore::StreamTypeCollectionGroup& group) const override
    {
        // Removing a type that is not in the group does nothing, and only this version is taken
        // from one that is.
        if (auto* greeting = group.GetPtr("Greeting")) {
            greeting->Remove(greetingVersion);
        }
    }
};

class TypeGreeterBundleActivator : public Poco::OSP::BundleActivator
{
public:
    void start(Poco::OSP::BundleContext::Ptr context) override
    {
        // The factory and logger stay null until the call below succeeds, so neither may be used
        // before its result is checked.
        ServiceBundleInfo info{"", "", utils::Version(), nullptr, nullptr};
        if (!tryGetServiceBundleInfo(context, info)) {
            return;
        }
        types_.add(addStreamTypeGroup(info.typeName, *info.factory->streamTypeRepository));
        info.logger->information("Greeter bundle " + info.version.toString() + " started");
    }

    void stop(Poco::OSP::BundleContext::Ptr context) override
    {
        ServiceBundleInfo info{"", "", utils::Version(), nullptr, nullptr};
        if (!tryGetServiceBundleInfo(context, info)) {
            return;
        }
        // The agent stops bundles before it releases the factory and the type repository.
        auto& repository = *info.factory->streamTypeRepository;
        auto& group = addStreamTypeGroup(info.typeName, repository);
        types_.remove(group);
        // Has to follow the removal, as the group still holds the greeting version until then.
        removeStreamTypeGroupIfEmpty(group, repository);
        info.logger->information("Greeter bundle stopped");
    }

private:
    TypeGreeterTypes types_;
};

} // namespace testsupport
} // namespace arvolt

POCO_BEGIN_MANIFEST(Poco::OSP::BundleActivator)
POCO_EXPORT_CLASS(arvolt::testsupport::TypeGreeterBundleActivator)
POCO_END_MANIFEST
