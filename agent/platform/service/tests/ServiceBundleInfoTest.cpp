/*
 * Checks how arvolt::tryGetServiceBundleInfo and registerServiceComponent connect a bundle with
 * the service factory and logger of its host. A small bundle is written as an archive, loaded and
 * started, and its context leads to the service registry. The component registered there supplies
 * factory and logger, while the names and the version come from the bundle's manifest. The last
 * test registers through a BundleRepository instead and finds the component by its literal name.
 */
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/ServiceBundleInfo.h>

#include <arvolt/testsupport/Archives.h>
#include <arvolt/testsupport/BundleFramework.h>

#include <Poco/Logger.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/OSP/Properties.h>
#include <Poco/OSP/ServiceRef.h>

#include <gtest/gtest.h>

using arvolt::utils::Version;

namespace {

Poco::OSP::Bundle::Ptr startBundle(arvolt::testsupport::BundleFramework& fw)
{
    // The archive must exist before loadBundle gets its path. Name comes back as typeName,
    // SymbolicName as bundleName.
    arvolt::testsupport::writeArchive(
        fw.dir.path("bundles/ticker.bndl"),
        {{"META-INF/MANIFEST.MF", "Name: Ticker\nSymbolicName: arvolt.ticker\nVersion: 2.7.300\n"}});
    Poco::OSP::Bundle::Ptr bundle = fw.loader.loadBundle(fw.dir.path("bundles/ticker.bndl"));
    bundle->start();
    return bundle;
}

} // namespace

TEST(ServiceBundleInfo, FilledFromTheBundleAndTheFactoryComponent)
{
    arvolt::testsupport::BundleFramework fw;
    arvolt::ServiceFactory factory{{}, nullptr};
    Poco::Logger& logger = Poco::Logger::get("ServiceBundleInfo");
    // Has to precede the lookup, which fails without the component, as the next test shows. OSP
    // services are reference-counted, so nothing here deletes it.
    fw.registry.registerService(arvolt::ServiceFactoryComponent::SERVICE_NAME,
                                new arvolt::ServiceFactoryComponent(factory, logger),
                                Poco::OSP::Properties());
    Poco::OSP::Bundle::Ptr bundle = startBundle(fw);

    arvolt::ServiceBundleInfo info{"", "", Version(), nullptr, nullptr};
    ASSERT_TRUE(arvolt::tryGetServiceBundleInfo(bundle->context(), info));
    EXPECT_EQ(info.typeName, "Ticker");
    EXPECT_EQ(info.bundleName, "arvolt.ticker");
    EXPECT_EQ(info.version, Version(2, 7, 300));
    EXPECT_EQ(info.factory, &factory);
    EXPECT_EQ(info.logger, &logger);
    EXPECT_STREQ(arvolt::ServiceFactoryComponent::SERVICE_NAME, "arvolt.service.factory");
}

TEST(ServiceBundleInfo, WithoutTheComponentNothingIsFilled)
{
    arvolt::testsupport::BundleFramework fw;
    Poco::OSP::Bundle::Ptr bundle = startBundle(fw);
    // The preset name shows that a failed lookup leaves the caller's struct as it was instead of
    // clearing it.
    arvolt::ServiceBundleInfo info{"preset", "", Version(), nullptr, nullptr};
    EXPECT_FALSE(arvolt::tryGetServiceBundleInfo(bundle->context(), info));
    EXPECT_EQ(info.typeName, "preset");
    EXPECT_EQ(info.factory, nullptr);
}

TEST(ServiceBundleInfo, RegisteredThroughTheBundleHost)
{
    arvolt::testsupport::TempDir dir;
    OSPInfo ospInfo;
    ospInfo.BundleDirectory = {dir.path("bundles")};
    ospInfo.CodeCacheDirectory = dir.path("cache");
    ospInfo.DataDirectory = dir.path("data");
    Poco::Logger& logger = Poco::Logger::get("ServiceBundleInfo");
    arvolt::BundleRepository host(logger, ospInfo, "2.7.1");
    arvolt::ServiceFactory factory{{}, nullptr};
    arvolt::registerServiceComponent(host, factory, logger);
    Poco::OSP::ServiceRef::Ptr const ref = host.getService("arvolt.service.factory");
    ASSERT_FALSE(ref.isNull());
    auto const component = ref->castedInstance<arvolt::ServiceFactoryComponent>();
    // Addresses are compared because the component hands out the caller's own objects, not copies,
    // so both must outlive its use.
    EXPECT_EQ(&component->factory(), &factory);
    EXPECT_EQ(&component->logger(), &logger);
}
