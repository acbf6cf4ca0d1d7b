/*
 * Follows the extensions of the greeter bundle as an ExtensionPointService hands them to a point
 * and takes them back. The service listens to the loader's events, so starting and stopping the
 * bundle is what drives the calls. A RecordingPoint writes them down in order, and the tests vary
 * when the point is registered, who owns it and when it is unregistered.
 */
#include <arvolt/testsupport/BundleFramework.h>

#include <Poco/OSP/ExtensionPointService.h>
#include <Poco/OSP/OSPException.h>

#include <gtest/gtest.h>

using namespace Poco::OSP;
using arvolt::testsupport::BundleFramework;

namespace {

// Records "handle <script>" and "remove <script>" per call.
class RecordingPoint : public ExtensionPoint
{
public:
    std::vector<std::string> calls;

    void handleExtension(Poco::AutoPtr<Bundle>, Poco::XML::Element* element) override
    {
        calls.push_back("handle " + element->getAttribute("script"));
    }
    void removeExtension(Poco::AutoPtr<Bundle>, Poco::XML::Element* element) override
    {
        calls.push_back("remove " + element->getAttribute("script"));
    }
};

// Member order matters: xp is built from the loader's events, so fw must be constructed before it
// and destroyed after it.
struct XpFixture : ::testing::Test
{
    BundleFramework fw;
    ExtensionPointService::Ptr xp{new ExtensionPointService(fw.loader.events())};
    // Shared with the service by reference count, so the tests can still read the calls after the
    // point is unregistered.
    Poco::AutoPtr<RecordingPoint> point{new RecordingPoint};
};

} // namespace

TEST_F(XpFixture, HandsOverExtensionsOnStartAndTakesThemBackOnStop)
{
    Bundle::Ptr bundle = fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "greeter.bndl"));
    // A null owner ties the point to no bundle, so it stays registered when the greeter stops and
    // serves the second start below.
    xp->registerExtensionPoint(Bundle::Ptr(), "osptest.point", point);
    EXPECT_TRUE(xp->hasExtensionPoint("osptest.point"));
    bundle->start();
    EXPECT_EQ(point->calls, (std::vector<std::string>{"handle greeting.txt", "handle second.txt"}));
    bundle->stop();
    EXPECT_EQ(point->calls, (std::vector<std::string>{"handle greeting.txt", "handle second.txt",
                                                      "remove greeting.txt", "remove second.txt"}));
    bundle->start();
    bundle->stop();
    // Two extensions, handled and removed in two cycles: 2 * 2 * 2 = 8 calls.
    EXPECT_EQ(point->calls.size(), 8u);
}

TEST_F(XpFixture, APointRegisteredLaterSeesNoEarlierBundleAndRemovesNothing)
{
    Bundle::Ptr bundle = fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "greeter.bndl"));
    // Started before the point exists, so its extensions are not handed over, and the stop has
    // nothing to take back.
    bundle->start();
    xp->registerExtensionPoint(Bundle::Ptr(), "osptest.point", point);
    bundle->stop();
    EXPECT_TRUE(point->calls.empty());
}

TEST_F(XpFixture, OneRegistrationPerIdAndPointsDieWithTheirOwner)
{
    Bundle::Ptr bundle = fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "greeter.bndl"));
    // Here the bundle is both the owner of the point and the contributor of its extensions, which
    // makes the order of clean-up at its stop visible.
    xp->registerExtensionPoint(bundle, "osptest.point", point);
    EXPECT_THROW(xp->registerExtensionPoint(bundle, "osptest.point", new RecordingPoint),
                 ExtensionPointException);
    bundle->start();
    EXPECT_EQ(point->calls.size(), 2u);
    bundle->stop();
    // Its own extensions go back first, then the owner's point is gone.
    EXPECT_EQ(point->calls.size(), 4u);
    EXPECT_FALSE(xp->hasExtensionPoint("osptest.point"));
    // The id is already gone; unregistering it again must be harmless.
    EXPECT_NO_THROW(xp->unregisterExtensionPoint("osptest.point"));
}

TEST_F(XpFixture, UnregisteredPointGetsNoRemovals)
{
    Bundle::Ptr bundle = fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "greeter.bndl"));
    xp->registerExtensionPoint(Bundle::Ptr(), "osptest.point", point);
    bundle->start();
    xp->unregisterExtensionPoint("osptest.point");
    bundle->stop();
    // Only the two handle calls from the start; the stop after unregistering adds none.
    EXPECT_EQ(point->calls.size(), 2u);
}
