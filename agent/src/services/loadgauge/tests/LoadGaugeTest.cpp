/*
 * Checks the load calculation with prepared statistics files, then the service around it inside a
 * temporary agent. The remembered counters belong to the process and survive from test to test, so
 * a test first measures once to set a known starting point and judges the following measurement.
 * The service is tested twice: compiled into this program, where the path can be redirected to a
 * test file, and from its bundle with the real counters.
 */
#include "LoadGauge.h"

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/Creator.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using arvolt::getCPULoad;
using arvolt::HistoryStream;

namespace {

// A statistics file whose text the test sets.
class StatFile
{
public:
    // Truncates, so a shorter text leaves no remains of the one before.
    void set(std::string const& text)
    {
        Poco::FileOutputStream out(file_.path(), std::ios::out | std::ios::trunc);
        out << text;
    }
    std::string path() const { return file_.path(); }

private:
    Poco::TemporaryFile file_;
};

// Collects the pushed CpuUsage values in order, so a test can check both their number and their
// content.
struct Pushes
{
    void onPush(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        values.push_back(args.sample.GetFloat(args.sample.EntryId("CpuUsage"), 0));
    }
    std::vector<float> values;
};

// Repeats the counters in a "cpu0" line, as the kernel does on a single-core machine; reading has
// to stop before it.
std::string line(std::string const& counters)
{
    return "cpu  " + counters + "\ncpu0 " + counters + "\nctxt 12345\n";
}

} // namespace

TEST(CpuLoad, UsageSinceThePreviousMeasurement)
{
    struct Case
    {
        char const* what;
        std::string before;
        std::string after;
        float expected;
    };
    // The load is the share of non-idle growth. In "half busy" the total grows by 100 and idle by
    // 50, which gives 50; in the last case they grow by 200 and 100. Unchanged counters have no
    // growth to divide by and give 0.
    Case const cases[] = {
        {"unchanged counters", "10 20 30 40 0 0 0 0 0 0", "10 20 30 40 0 0 0 0 0 0", 0.0f},
        {"only idle time passed", "10 20 30 40 1 0 0", "10 20 30 140 1 0 0", 0.0f},
        {"busy all the time", "10 20 30 40", "110 20 30 40", 100.0f},
        {"half busy", "0 0 0 0", "25 15 10 50", 50.0f},
        {"counters beyond 32 bits", "5000000000 0 0 5000000000", "5000000100 0 0 5000000100", 50.0f},
    };
    StatFile stat;
    for (auto const& c : cases) {
        stat.set(line(c.before));
        // Sets the starting point; its result depends on the preceding case and is ignored.
        getCPULoad(stat.path());
        stat.set(line(c.after));
        EXPECT_EQ(getCPULoad(stat.path()), c.expected) << c.what;
    }
}

TEST(CpuLoad, AnIncompleteOrMissingFileFailsAndKeepsTheLastCounters)
{
    StatFile stat;
    stat.set(line("10 0 0 10"));
    getCPULoad(stat.path());
    // Three counters, no text at all, and a line whose first field is not a number: each yields
    // fewer than the four values needed.
    for (std::string const& text :
         {std::string("cpu  1 2 3\n"), std::string(""), std::string("cpu  x y z w\n")}) {
        stat.set(text);
        try {
            getCPULoad(stat.path());
            ADD_FAILURE() << text;
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Could not read the processor counters from '" + stat.path() + "'.");
        }
    }
    EXPECT_THROW(getCPULoad(stat.path() + ".missing"), std::runtime_error);
    stat.set(line("20 0 0 10"));
    // From 10 0 0 10 to 20 0 0 10 the total grows by 10 and idle by nothing. Had a failed read
    // replaced the counters, the result would differ.
    EXPECT_EQ(getCPULoad(stat.path()), 100.0f); // compared with the last complete line
}

class LoadGaugeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Poco::TemporaryFile only provides a path, so the directory is made here; its destructor
        // removes the tree.
        base.createDirectories();
        Poco::File(base.path() + "/bundles").createDirectories();
        Poco::File(base.path() + "/codeCache").createDirectories();
        agent.reset(new arvolt::DummyArvolt(base.path() + "/agent", base.path() + "/agent.log"));
    }

    void TearDown() override
    {
        gauge.reset();
        agent->shutdown();
    }

    // The pointer from lock() is gone after this expression, so the reference relies on the
    // service keeping its members alive.
    HistoryStream& dataPoint() { return gauge->memberGroup().lock()->get<HistoryStream>("data_point"); }

    void update() { gauge->method("Update").execute().synchronously(); }

    Poco::TemporaryFile base;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    std::shared_ptr<arvolt::ServiceDescriptor> gauge;
};

TEST_F(LoadGaugeTest, UpdatePushesTheMeasurementAndNothingWhenItFails)
{
    // The service of this program's own copy of the library, so that it reads the test's file.
    arvolt::LoadGaugeStreamTypeManager().add(
        arvolt::addStreamTypeGroup("LoadGauge", *agent->getStreamTypeRepo()));
    agent->getServiceFactory()->registerType<arvolt::LoadGauge>(
        arvolt::TypeInfo{"LoadGauge", arvolt::utils::Version(1, 0, 0)});
    gauge = agent->addServiceAndInit("<Service Name=\"load\" Type=\"LoadGauge\"/>");
    ASSERT_TRUE(gauge);
    Pushes pushes;
    arvolt::core::streamcore::StreamSubscription const subscription(arvolt::core::streamcore::Always(),
                                                                    Poco::delegate(&pushes, &Pushes::onPush));
    dataPoint().subscribe(subscription);

    StatFile stat;
    arvolt::setCPUStatPath(stat.path());
    stat.set(line("10 0 0 10"));
    update();
    stat.set(line("30 0 0 10"));
    update();
    ASSERT_EQ(pushes.values.size(), 2u);
    // Only the second value is known: the total grew by 20 with no idle time. The first depends on
    // earlier measurements in this process.
    EXPECT_EQ(pushes.values[1], 100.0f);

    stat.set("cpu  1 2 3\n");
    EXPECT_THROW(update(), std::runtime_error);
    // The failed update must not have pushed a sample.
    EXPECT_EQ(pushes.values.size(), 2u);
    // The subscription refers to the local collector, while the stream lives on until TearDown.
    dataPoint().unsubscribe(subscription);
    arvolt::setCPUStatPath("/proc/stat");
}

TEST_F(LoadGaugeTest, TheBundledServiceMeasuresTheRealBoard)
{
    Poco::FileInputStream archive(LOADGAUGE_BUNDLE);
    agent->getBundleRepo()->installBundle(archive)->start();
    gauge = agent->addServiceAndInit("<Service Name=\"load\" Type=\"LoadGauge\"/>");
    ASSERT_TRUE(gauge);
    update();
    // The second update measures just the short time since the first, so only the range can be
    // checked.
    update();
    auto const latest = dataPoint().getLatest();
    float const usage = latest.GetFloat(latest.EntryId("CpuUsage"), 0);
    EXPECT_GE(usage, 0.0f);
    EXPECT_LE(usage, 100.0f);
}
