/*
 * Drives a status subscriber against a stream repository built in memory, where an identity stream
 * supplies the agent's id and one stream below that id carries the service's status samples. The
 * tests push samples through the fixture, on their own thread or on a helper thread, and check
 * what the subscriber's waits return. An ordinary wait can be met by a state that is already
 * recorded, whereas a forced wait needs a sample pushed after the call. Helper threads are joined
 * inside the test, because they push into the fixture's stream.
 */
#include <arvolt/mockyard/ServiceStatusSubscriber.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/utils/BaseException.h>

#include <Poco/Logger.h>
#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using arvolt::BaseType;
using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamRepository;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::StreamTypeRepository;
using arvolt::testHelper::ServiceStatusSubscriber;

// An agent's stream repository as far as the subscriber reads it: the identity stream and one
// service's status stream below the agent's group.
struct StatusFixture : ::testing::Test
{
    // Declared before the repository and so destroyed after it, since the streams in there are
    // built on pointers to these types. The two references below need it to be initialised first.
    StreamTypeRepository types{Poco::Logger::get("ServiceStatusSubscriberTest"), '.'};
    StreamType& clientInfo = *types.Add("BaseClientInfo")->Add(arvolt::utils::Version(1, 0, 0));
    StreamType& status = *types.Add("ServiceStatus")->Add(arvolt::utils::Version(2, 0, 0));
    StreamRepository streams{Poco::Logger::get("ServiceStatusSubscriberTest"), '.'};
    std::string const uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    HistoryStream* statusStream = nullptr;

    StatusFixture()
    {
        clientInfo.Add("ClientId", BaseType::String, 1);
        status.Add("Active", BaseType::Bool, 1)
            .Add("ErrNo", BaseType::Int8, 1)
            .Add("ErrDescription", BaseType::String, 1);
        auto* identity = new HistoryStream(&clientInfo, 1);
        streams.add("BaseClientInfo", identity);
        // The subscriber is given just the repository and two names, so the id has to be readable
        // from this stream before a subscriber is constructed. It is the first part of the group
        // path, as in "<uuid>.Ticker.tick".
        Sample id(&clientInfo);
        id.Set(id.EntryId("ClientId"), uuid);
        identity->pushNew(id, arvolt::CallerId());
        streams.AddGroup(uuid + ".Ticker.tick");
        statusStream = static_cast<HistoryStream*>(
            streams.add(uuid + ".Ticker.tick.ServiceStatus", new HistoryStream(&status, 5)));
    }

    void report(bool active)
    {
        Sample sample(&status);
        sample.Set(sample.EntryId("Active"), 0, active);
        statusStream->pushNew(sample, arvolt::CallerId());
    }
};

TEST_F(StatusFixture, FindsTheStatusStreamBelowTheAgentsGroup)
{
    // Compares pointers, so it has to be the very stream the fixture added. For "other" no group
    // exists, and the constructor throws instead of waiting for one to appear.
    EXPECT_EQ(ServiceStatusSubscriber::getServiceStatusStream(&streams, "Ticker", "tick"), statusStream);
    EXPECT_THROW(ServiceStatusSubscriber(&streams, "Ticker", "other"), arvolt::utils::BaseException);
}

TEST_F(StatusFixture, WaitReturnsAtOnceWhenTheStateMatchesAndForceWaitWaitsForANewSample)
{
    report(true);
    ServiceStatusSubscriber subscriber(&streams, "Ticker", "tick");
    EXPECT_TRUE(subscriber.getServiceStatus());
    // A time-out of 0 cannot wait, so true here means no waiting happened.
    EXPECT_TRUE(subscriber.wait(true, 0));
    // The recorded state is true, so a wait for false cannot be met without time. The forced waits
    // fail although the state matches, because no sample follows the call.
    EXPECT_FALSE(subscriber.wait(false, 0));
    EXPECT_FALSE(subscriber.forceWait(true, 0));
    EXPECT_FALSE(subscriber.forceWait(true, 50));

    // The service reports until the wait has seen it: samples it pushed before the wait began do not
    // count, and a slow machine may run the thread first.
    std::atomic<bool> seen{false};
    std::thread service([this, &seen] {
        while (!seen) {
            report(false);
            report(true);
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(subscriber.forceWait(true, 30000));
    // Ends the loop after the wait has returned. The join then keeps the thread from touching the
    // flag and the fixture once they are gone.
    seen = true;
    service.join();
}

TEST_F(StatusFixture, AStreamWithoutStatusIsWaitedForRatherThanAnError)
{
    ServiceStatusSubscriber subscriber(&streams, "Ticker", "tick");
    // Without a sample, asking for the state throws, while a wait takes it as not yet met and runs
    // into its time-out.
    EXPECT_THROW(subscriber.getServiceStatus(), arvolt::core::streamcore::SampleNotFoundException);
    EXPECT_FALSE(subscriber.wait(true, 20));
    std::thread service([this] { report(true); });
    EXPECT_TRUE(subscriber.wait(true, 30000));
    service.join();
}

TEST_F(StatusFixture, SamplesBeyondTenPendingSignalsDoNotFailThePusher)
{
    ServiceStatusSubscriber subscriber(&streams, "Ticker", "tick");
    for (int i = 0; i < 12; ++i) {
        // Even values of i report true and odd ones false, so the twelfth report (i = 11) leaves
        // the state false. That is why the wait below is met without any time to wait.
        EXPECT_NO_THROW(report(i % 2 == 0));
    }
    EXPECT_TRUE(subscriber.wait(false, 0));
}

TEST_F(StatusFixture, ForceWaitCountsOnlySamplesPushedAfterTheCall)
{
    ServiceStatusSubscriber subscriber(&streams, "Ticker", "tick");
    report(true); // its signal is still pending
    EXPECT_FALSE(subscriber.forceWait(true, 20)) << "a sample from before the call is no new one";

    // The service keeps reporting until the waiter has returned, so some sample follows the call.
    std::atomic<bool> returned{false};
    std::thread service([this, &returned] {
        while (!returned) {
            report(true);
        }
    });
    EXPECT_TRUE(subscriber.forceWait(true, 30000));
    returned = true;
    service.join();
}

TEST_F(StatusFixture, TheSubscriptionEndsWithTheSubscriber)
{
    {
        ServiceStatusSubscriber subscriber(&streams, "Ticker", "tick");
        report(true);
        // Read right after the push with no wait between, so the push itself must have updated it.
        EXPECT_TRUE(subscriber.active);
    }
    // A push after the subscriber is gone must not reach it.
    EXPECT_NO_THROW(report(false));
    ServiceStatusSubscriber again(&streams, "Ticker", "tick");
    // The last sample reported false, and a new subscriber goes by that one, not by the earlier
    // true.
    EXPECT_FALSE(again.wait(true, 0));
}

} // namespace
