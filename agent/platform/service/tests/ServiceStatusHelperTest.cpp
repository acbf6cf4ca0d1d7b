/*
 * Checks what ServiceStatusHelper writes to a service's status stream, using a subscription that
 * records the samples as they arrive. makeStream() creates the stream and subscribes the Recorder;
 * a helper initialised with the same type and name writes to that stream. Samples are turned into
 * tuples of active flag, error number and text, so whole sequences can be compared. Calls made
 * before the helper or the stream is ready leave no sample and raise no error.
 */
#include "ServiceFixture.h"

#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

using arvolt::ServiceStatusHelper;

using servicetest::HistoryStream;
using servicetest::StreamGroup;
using servicetest::StreamRepository;
using servicetest::StreamType;
using servicetest::StreamTypeRepository;
using servicetest::Version;

namespace {

using Status = std::tuple<bool, int, std::string>;

// Entries are found by name, so their order in the type does not matter. The error number is
// widened to int and so compares and prints as a number.
Status statusOf(arvolt::core::streamcore::Sample const& sample)
{
    return Status{sample.GetBool(sample.EntryId("Active"), 0), sample.GetInt8(sample.EntryId("ErrNo"), 0),
                  sample.GetString(sample.EntryId("ErrDescription"))};
}

// Collects every status sample the stream receives.
struct Recorder
{
    // In the threaded test samples come from several writers. The tests read seen without the
    // lock, after those writers were joined.
    std::mutex mutex;
    std::vector<Status> seen;

    void onStatus(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(statusOf(args.sample));
    }
};

struct ServiceStatusHelperTest : ::testing::Test
{
    servicetest::Agent agent;
    Recorder recorder;
    HistoryStream* stream = nullptr;
    // Declared after recorder, whose address the delegate takes.
    arvolt::core::streamcore::StreamSubscription subscription{arvolt::core::streamcore::Always(),
                                                              Poco::delegate(&recorder, &Recorder::onStatus)};

    void makeStream()
    {
        stream = &arvolt::ensureServiceStatusStream(agent.streams, agent.types, "Ticker", "T1");
        stream->subscribe(subscription);
    }

    // Members go in reverse order, so the subscription and the recorder would end before the
    // agent's stream; it is detached here first. The pointer stays null in a test that never calls
    // makeStream().
    ~ServiceStatusHelperTest() override
    {
        if (stream != nullptr) {
            stream->unsubscribe(subscription);
        }
    }
};

} // namespace

TEST_F(ServiceStatusHelperTest, WritesStatusSamplesAtTheServicePath)
{
    makeStream();
    EXPECT_EQ(stream, agent.streams.getPtr<HistoryStream>(agent.statusPath("Ticker", "T1")));
    // A second call returns the existing stream instead of making another.
    EXPECT_EQ(&arvolt::ensureServiceStatusStream(agent.streams, agent.types, "Ticker", "T1"), stream);
    EXPECT_EQ(arvolt::serviceStatusStreamPath(agent.streams, "Ticker", "T1"),
              agent.statusPath("Ticker", "T1"));

    ServiceStatusHelper status;
    status.setStatus(true, 1, "before init"); // nothing yet
    status.init(agent.streams, "Ticker", "T1");
    status.setError(-3, "no broker"); // keeps the active value: false at first
    status.setStatus(true, 0, "");
    status.setStatusOnChange(true, 0, "");   // unchanged
    status.setStatusOnChange(true, 0, "up"); // changed text
    status.setError(5, "lost");
    status.setStatus(true, 5, "lost"); // setStatus always writes
    status.setStatusOnChange(false, 5, "lost");
    // Eight calls give six samples: the one before init and the unchanged one are missing.
    // setError(5, "lost") kept the active flag from the write before it, hence true.
    EXPECT_EQ(recorder.seen, (std::vector<Status>{Status{false, -3, "no broker"}, Status{true, 0, ""},
                                                  Status{true, 0, "up"}, Status{true, 5, "lost"},
                                                  Status{true, 5, "lost"}, Status{false, 5, "lost"}}));
    EXPECT_EQ(statusOf(stream->getLatest()), (Status{false, 5, "lost"}));
}

TEST_F(ServiceStatusHelperTest, OnChangeWritesTheFirstCallAndNothingWithoutAStream)
{
    ServiceStatusHelper status;
    status.init(agent.streams, "Ticker", "T1");
    status.setStatus(true, 0, "no stream yet"); // dropped: not remembered as written
    makeStream();
    // The stream appeared after init, and the helper still finds it. The values equal an empty
    // state, yet the sample is written because nothing was written before.
    status.setStatusOnChange(false, 0, "");
    EXPECT_EQ(recorder.seen, (std::vector<Status>{Status{false, 0, ""}}));

    // Without an agent identity the helper writes nothing and does not fail.
    StreamRepository bare(agent.logger, '.');
    ServiceStatusHelper lonely;
    lonely.init(bare, "Ticker", "T1");
    EXPECT_NO_THROW(lonely.setStatus(true, 0, ""));
    EXPECT_THROW(arvolt::ensureServiceStatusStream(bare, agent.types, "Ticker", "T1"), std::exception);
}

TEST_F(ServiceStatusHelperTest, CallsFromSeveralThreadsArriveWhole)
{
    makeStream();
    ServiceStatusHelper status;
    status.init(agent.streams, "Ticker", "T1");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&status, t] {
            for (int i = 0; i < 50; ++i) {
                // Number and text both carry the thread index, such as 2 with "thread 2"; a sample
                // mixed from two calls would not match below.
                status.setStatus(i % 2 == 0, static_cast<signed char>(t), "thread " + std::to_string(t));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Four threads with 50 calls each; setStatus writes every time, so none may be missing.
    ASSERT_EQ(recorder.seen.size(), 200u);
    for (Status const& seen : recorder.seen) {
        EXPECT_EQ(std::get<2>(seen), "thread " + std::to_string(std::get<1>(seen)));
    }
}
