/*
 * Checks how requests for a command, a weakly held command or a plain function become queued
 * messages, and how such a message describes itself. A test queue supplies ids and keeps the
 * posted messages, so the test can inspect them and run them later by hand. Executed commands
 * leave their parameter value and two integers in a list of calls, which ties a message back to
 * its request.
 */
#include "RecordingCommand.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandQueue.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <vector>

using namespace BSS::TSK;

namespace {

// A queue that keeps what is posted, to look at the messages the three request forms build.
class KeepingQueue : public CommandQueueI
{
public:
    // Counting starts at 1. The id check below relies on this, and it also shows that the four
    // rejected requests used up no id.
    int allocateCommandTaskMessageId() override { return ++lastId; }
    int AddNewMsg(const CommandTaskMessageC& msg, bool highPriority) override
    {
        // Stores a copy, so the message can be run after the posting call has returned.
        messages.push_back(msg);
        priorities.push_back(highPriority);
        return RC_OK;
    }
    int lastId = 0;
    std::vector<CommandTaskMessageC> messages;
    std::vector<bool> priorities;
};

} // namespace

TEST(CommandQueue, RequestFormsBuildLowPriorityMessagesWithFreshIds)
{
    KeepingQueue queue;
    RecordingCommand plain;
    auto smart = boost::make_shared<RecordingCommand>();
    Param0T param;
    param.value = 7;
    int called = 0;

    // The cast selects the raw pointer form of the request.
    EXPECT_EQ(RC_INVALID_PARAM, queue.requestExecution(param, static_cast<CommandC*>(nullptr), 1, 2, {}));
    EXPECT_EQ(RC_INVALID_PARAM, queue.requestExecution(param, boost::weak_ptr<SmartCommandC>(), 1, 2, {}));
    {
        auto gone = boost::make_shared<RecordingCommand>();
        boost::weak_ptr<SmartCommandC> weak = gone;
        gone.reset();
        // A command that is already gone at request time is rejected like an empty pointer; one
        // that goes after posting is covered at the end of this test.
        EXPECT_EQ(RC_INVALID_PARAM, queue.requestExecution(param, weak, 1, 2, {}));
    }
    EXPECT_EQ(RC_INVALID_PARAM, queue.requestExecution(boost::function<void()>()));
    EXPECT_TRUE(queue.messages.empty());

    EXPECT_EQ(RC_OK, queue.requestExecution(param, &plain, 1, 2, {}));
    EXPECT_EQ(RC_OK, queue.requestExecution(param, boost::weak_ptr<SmartCommandC>(smart), 3, 4, {}));
    EXPECT_EQ(RC_OK, queue.requestExecution([&] { ++called; }));
    // Fatal on mismatch, because the ids are checked against positions below.
    ASSERT_EQ(3u, queue.messages.size());
    EXPECT_EQ((std::vector<bool>{false, false, false}), queue.priorities);
    for (std::size_t i = 0; i < queue.messages.size(); ++i) {
        EXPECT_EQ(static_cast<int>(i + 1), queue.messages[i].getCmdReqId());
        // Running happens here, not while posting, so the recorded calls below come from the
        // stored messages.
        queue.messages[i].execute();
    }
    EXPECT_EQ((std::vector<std::vector<int>>{{7, 1, 2}}), plain.calls);
    EXPECT_EQ((std::vector<std::vector<int>>{{7, 3, 4}}), smart->calls);
    EXPECT_EQ(1, called);

    // A smart command destroyed while its message waits: the message runs nothing.
    auto expiring = boost::make_shared<RecordingCommand>();
    queue.requestExecution(param, boost::weak_ptr<SmartCommandC>(expiring), 5, 6, {});
    expiring.reset();
    // This is the fourth message, as the first three stay in the list. It is run through the call
    // operator instead of execute, and the step passes if the call simply returns.
    queue.messages.back()();
}

// With a zero address the lowest bit of the adjustment decides: 2 is still null, 1 is not. A
// nonzero address is enough on its own.
TEST(Param0, SelectorsAreNullOnlyWithoutAddressAndOddAdjustment)
{
    MemberSelectorT selector;
    EXPECT_TRUE(selector.isNull());
    selector.adjustment = 2;
    EXPECT_TRUE(selector.isNull());
    selector.adjustment = 1;
    EXPECT_FALSE(selector.isNull());
    MemberSelectorT address;
    address.address = 0x1000;
    EXPECT_FALSE(address.isNull());
}

TEST(CommandTaskMessage, StopMessagesAndClassNames)
{
    // A message that carries nothing but its id counts as a stop message; a client, a function or
    // arguments each end that state.
    CommandTaskMessageC stop(5);
    EXPECT_TRUE(stop.isStopMessage());
    EXPECT_EQ("", stop.getCallbackClassName());

    RecordingCommand plain;
    CommandTaskMessageC withClient(6);
    withClient.setCmdClient(&plain);
    EXPECT_FALSE(withClient.isStopMessage());
    // Searched for rather than compared, since the reported name may hold more than the bare class
    // name.
    EXPECT_NE(std::string::npos, withClient.getCallbackClassName().find("RecordingCommand"));

    CommandTaskMessageC withFunction(7);
    withFunction.setFunction([] {});
    // This is the type name of boost::function<void()> as mangled under the Itanium C++ ABI, so
    // the expectation is tied to compilers that follow it.
    EXPECT_EQ("N5boost8functionIFvvEEE", withFunction.getCallbackClassName());

    CommandTaskMessageC withArguments(8);
    // Arguments alone suffice, without a client or a function to run.
    withArguments.setArguments(Param0T(), 1, 0, {});
    EXPECT_FALSE(withArguments.isStopMessage());

    auto smart = boost::make_shared<RecordingCommand>();
    boost::shared_ptr<SmartCommandC> base = smart;
    CommandTaskMessageC withSmart(9);
    withSmart.setCmdClient(base);
    EXPECT_FALSE(withSmart.isStopMessage());
    // Both owning pointers must be released before the command expires; the message itself does
    // not keep it alive.
    base.reset();
    smart.reset();
    EXPECT_FALSE(withSmart.isStopMessage()) << "an expired smart client is still a client, not a stop";
    EXPECT_EQ("", withSmart.getCallbackClassName());

    // Clearing drops the function and the id together, which turns the message back into a stop
    // message with id 0.
    withFunction.clear();
    EXPECT_EQ(0, withFunction.getCmdReqId());
    EXPECT_TRUE(withFunction.isStopMessage());
}
