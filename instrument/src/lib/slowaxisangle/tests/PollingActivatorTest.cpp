/*
 * Checks what ends a wait in PollingActivator: a passing period, activate, a new period, a reply
 * delay after a sent message, or cancel. Each wait runs on a second thread through Waiter while
 * the test thread triggers the event. Periods of an hour rule out the timer as the cause of a
 * wake-up.
 */
#include "tavrinosep/PollingActivator.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using tgx::tavrinosep::PollingActivator;
using namespace std::chrono_literals;

namespace {

// A waiter on its own thread; done tells it has returned and with what.
struct Waiter
{
    // The lambda uses done through this, so done must be constructed before the thread starts; the
    // order of the members ensures that. The future of std::async blocks in its destructor until
    // the thread ends, so a test must wake the waiter before it leaves the scope.
    explicit Waiter(PollingActivator& activator)
        : result(std::async(std::launch::async, [&activator, this] {
              const bool activated = activator.waitForActivation();
              done.store(true);
              return activated;
          }))
    {
    }
    std::atomic<bool> done{false};
    std::future<bool> result;
};

} // namespace

TEST(PollingActivator, APeriodPassingActivates)
{
    PollingActivator activator(1ms);
    EXPECT_TRUE(activator.waitForActivation());
    EXPECT_TRUE(activator.waitForActivation());
}

TEST(PollingActivator, ActivateAndANewPeriodWakeTheWaiter)
{
    PollingActivator activator(std::chrono::milliseconds(std::chrono::hours(1)));
    {
        Waiter waiter(activator);
        // May run before the other thread has begun to wait, so the activation has to be
        // remembered for a later wait.
        activator.activate();
        EXPECT_TRUE(testsupport::waitUntil([&] { return waiter.done.load(); }));
        EXPECT_TRUE(waiter.result.get());
    }
    {
        Waiter waiter(activator);
        activator.setPollingPeriod(std::chrono::milliseconds(std::chrono::hours(2)));
        EXPECT_TRUE(testsupport::waitUntil([&] { return waiter.done.load(); }));
        EXPECT_TRUE(waiter.result.get());
    }
}

TEST(PollingActivator, CancelEndsTheCurrentPeriodWithFalseAndLaterCallsAtOnce)
{
    PollingActivator activator(20ms);
    Waiter waiter(activator);
    activator.cancel();
    EXPECT_TRUE(testsupport::waitUntil([&] { return waiter.done.load(); }));
    EXPECT_FALSE(waiter.result.get());
    // Cancelling is lasting: a wait begun afterwards gives false as well.
    EXPECT_FALSE(activator.waitForActivation());
}

TEST(PollingActivator, ReplyDelayActivatesAfterAMessageWasSent)
{
    PollingActivator activator(std::chrono::milliseconds(std::chrono::hours(1)), 2ms);
    // Three rounds on one activator show that each sent message brings an activation of its own.
    for (int i = 0; i < 3; ++i) {
        Waiter waiter(activator);
        activator.messageSent();
        EXPECT_TRUE(testsupport::waitUntil([&] { return waiter.done.load(); }));
        EXPECT_TRUE(waiter.result.get());
    }
}

TEST(PollingActivator, ZeroReplyDelayActivatesAtOnceAndTheDestructorJoins)
{
    auto activator =
        std::make_unique<PollingActivator>(std::chrono::milliseconds(std::chrono::hours(1)), 0us);
    Waiter waiter(*activator);
    activator->messageSent();
    EXPECT_TRUE(testsupport::waitUntil([&] { return waiter.done.load(); }));
    EXPECT_TRUE(waiter.result.get());
    // The result was collected before, so no thread is still waiting on the activator when it is
    // destroyed.
    activator.reset();
}
