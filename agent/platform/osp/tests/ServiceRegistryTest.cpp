/*
 * Checks that a ServiceRegistry keeps one service per name and that a ServiceRef gives its
 * instance out only as a fitting class. Registering returns the reference that lookups then return
 * and that unregistering accepts in place of the name.
 */
#include <Poco/OSP/ServiceRegistry.h>

#include <gtest/gtest.h>

using namespace Poco::OSP;

namespace {

// Alpha and Beta are empty; being unrelated classes is enough to tell a right cast from a wrong
// one.
class Alpha : public Service
{
};
class Beta : public Service
{
};

} // namespace

TEST(ServiceRegistry, RegistersFindsAndUnregistersByName)
{
    ServiceRegistry registry;
    Properties props;
    props.set("k", "v");
    ServiceRef::Ptr ref = registry.registerService("alpha", new Alpha, props);
    EXPECT_EQ(ref->name(), "alpha");
    EXPECT_EQ(registry.findByName("alpha"), ref);
    EXPECT_EQ(registry.findByName("alpha")->properties().get("k"), "v");
    EXPECT_EQ(registry.findByName("alpha")->properties().get("absent", "dflt"), "dflt");
    EXPECT_TRUE(registry.findByName("beta").isNull());

    EXPECT_THROW(registry.registerService("alpha", new Beta, Properties()), Poco::ExistsException);
    // The cast to Alpha would throw if the refused Beta had replaced the first service.
    EXPECT_NE(registry.findByName("alpha")->castedInstance<Alpha>().get(), nullptr) << "the first stays";

    // An unknown name and a null reference are both ignored without an exception.
    registry.unregisterService("unknown");
    registry.unregisterService(ServiceRef::Ptr());
    registry.unregisterService(ref);
    EXPECT_TRUE(registry.findByName("alpha").isNull());
    registry.registerService("alpha", new Alpha, Properties());
    registry.unregisterService(ref); // a stale reference does not remove the new registration
    EXPECT_FALSE(registry.findByName("alpha").isNull());
    registry.unregisterService("alpha");
    EXPECT_TRUE(registry.names().empty());
}

TEST(ServiceRef, CastsToTheRegisteredClassOnly)
{
    ServiceRegistry registry;
    ServiceRef::Ptr alpha = registry.registerService("alpha", new Alpha, Properties());
    // A null service can be registered; the failure shows only when the instance is asked for, and
    // as a different exception than a wrong class.
    ServiceRef::Ptr empty = registry.registerService("empty", Service::Ptr(), Properties());
    EXPECT_NO_THROW(alpha->castedInstance<Alpha>());
    EXPECT_THROW(alpha->castedInstance<Beta>(), Poco::BadCastException);
    EXPECT_THROW(empty->castedInstance<Alpha>(), Poco::NullPointerException);
}
