/*
 * Exercises a bounded queue with two priorities that carries messages and functions from posting
 * threads to a single taker. A message goes in by three calls: shapeOf describes what it holds,
 * claim reserves a record of that shape or returns null when the queue is full, and fill copies
 * the message in and makes the record ready. A function can be given to post directly, and
 * takeOrRun either runs it in place or moves it out as a message. The tests number their messages
 * to check the order and count shared_ptr owners to see when contents are released.
 */
#include "Bss/Bss_Tsk/BSS_TSK_MessageQueue.h"
#include "Bss/Bss_Tsk/BSS_TSK_MsgObject.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace BSS::TSK;

namespace {

// The id is also passed as the first integer argument.
CommandTaskMessageC messageWithId(int id)
{
    CommandTaskMessageC msg(id);
    msg.setArguments(Param0T(), id, 0, boost::shared_ptr<MsgObjectI>());
    return msg;
}

// Posts at low priority. The result of claim is not checked for null, so use this just on queues
// whose bound is far above what the test posts.
void post(MessageQueueC& queue, const CommandTaskMessageC& msg)
{
    const MessageQueueC::ShapeT shape = MessageQueueC::shapeOf(msg);
    MessageQueueC::fill(queue.claim(shape, false), shape, msg);
}

// What running a message shows of it.
class WitnessCommand : public SmartCommandC
{
public:
    void execute(Param0T param, int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) override
    {
        calls.push_back(Call{param, p1, p2, msg.get()});
    }
    struct Call
    {
        Param0T param;
        int p1;
        int p2;
        // A bare pointer, compared by identity: a taken message has to carry the very object that
        // was posted, not an equal one.
        MsgObjectI* object;
        bool operator==(const Call& other) const
        {
            return param == other.param && p1 == other.p1 && p2 == other.p2 && object == other.object;
        }
    };
    std::vector<Call> calls;
};

struct Observed
{
    int id;
    bool stop;
    CommandC* client;
    std::string className;
    std::vector<WitnessCommand::Call> calls;
    int functionRuns;
    bool operator==(const Observed& other) const
    {
        return id == other.id && stop == other.stop && client == other.client &&
               className == other.className && calls == other.calls && functionRuns == other.functionRuns;
    }
};

// Takes the message by value, so running it leaves the caller's form intact for the next round.
// The counters are reset first and copied into the result, so two observations in one expression
// do not disturb each other, whichever is evaluated first. functionRuns must be the variable that
// the posted functions increment.
Observed observe(CommandTaskMessageC msg, WitnessCommand& command, int& functionRuns)
{
    command.calls.clear();
    functionRuns = 0;
    Observed seen{
        msg.getCmdReqId(), msg.isStopMessage(), msg.getCmdClient(), msg.getCallbackClassName(), {}, 0};
    msg.execute();
    seen.calls = command.calls;
    seen.functionRuns = functionRuns;
    return seen;
}

TEST(MessageQueue, KeepsPostingOrderAcrossBlocksAndTheirReuse)
{
    MessageQueueC queue(1000000);
    CommandTaskMessageC taken;
    EXPECT_FALSE(queue.hasMessage());
    EXPECT_FALSE(queue.take(taken));
    // Both numbers run on through all the rounds, so a message lost, doubled or left over in one
    // round shows up in the next.
    int next = 1;
    int expected = 1;
    // Rounds of different depths: blocks fill, empty and come back at every offset.
    for (int depth : {1, 31, 32, 33, 100, 7, 64, 65, 200, 3}) {
        for (int i = 0; i < depth; ++i) {
            post(queue, messageWithId(next++));
        }
        for (int i = 0; i < depth; ++i) {
            ASSERT_TRUE(queue.hasMessage());
            ASSERT_TRUE(queue.take(taken));
            EXPECT_EQ(expected++, taken.getCmdReqId());
        }
        EXPECT_FALSE(queue.hasMessage());
        EXPECT_FALSE(queue.take(taken));
    }
}

TEST(MessageQueue, RefusesAClaimBeyondTheBoundUntilAMessageIsTaken)
{
    MessageQueueC queue(3);
    const CommandTaskMessageC msg = messageWithId(1);
    const MessageQueueC::ShapeT shape = MessageQueueC::shapeOf(msg);
    for (int i = 0; i < 3; ++i) {
        // The second of the three claims has high priority, so the bound is seen to cover both
        // priorities together.
        MessageQueueC::RecordC* record = queue.claim(shape, i == 1);
        ASSERT_NE(nullptr, record);
        MessageQueueC::fill(record, shape, msg);
    }
    EXPECT_EQ(3, queue.size());
    EXPECT_EQ(nullptr, queue.claim(shape, false));
    EXPECT_EQ(nullptr, queue.claim(shape, true));
    CommandTaskMessageC taken;
    ASSERT_TRUE(queue.take(taken));
    EXPECT_EQ(2, queue.size());
    // Taking one message made room for one claim. This record is never filled, yet the next claim
    // fails, so a place is used up by claiming and not by filling.
    EXPECT_NE(nullptr, queue.claim(shape, false));
    EXPECT_EQ(nullptr, queue.claim(shape, false));
}

TEST(MessageQueue, HighPriorityOvertakesLowAndEachKeepsItsOrder)
{
    MessageQueueC queue(1000);
    // Past a block of each, so that the order holds across block ends too.
    for (int id = 1; id <= 300; ++id) {
        const CommandTaskMessageC msg = messageWithId(id);
        const MessageQueueC::ShapeT shape = MessageQueueC::shapeOf(msg);
        MessageQueueC::fill(queue.claim(shape, id % 3 == 0), shape, msg);
    }
    std::vector<int> order;
    CommandTaskMessageC taken;
    while (queue.take(taken)) {
        order.push_back(taken.getCmdReqId());
    }
    std::vector<int> expected;
    // The ids divisible by three were posted with high priority: 3, 6 and so on up to 300 come
    // first, then 1, 2, 4, 5 and the rest in posting order.
    for (int id = 3; id <= 300; id += 3) {
        expected.push_back(id);
    }
    for (int id = 1; id <= 300; ++id) {
        if (id % 3 != 0) {
            expected.push_back(id);
        }
    }
    EXPECT_EQ(expected, order);
    EXPECT_EQ(0, queue.size());
}

TEST(MessageQueue, ATakenMessageIsTheOnePostedInEveryForm)
{
    const boost::shared_ptr<WitnessCommand> command = boost::make_shared<WitnessCommand>();
    const boost::shared_ptr<MsgObjectI> object = boost::make_shared<MsgObjectT<std::vector<int>>>();
    int functionRuns = 0;
    Param0T param;
    param.first.address = 0x1234;
    param.second.adjustment = 1;
    param.value = -7;
    // Leaves a weak pointer whose command has already been destroyed, for the form with an expired
    // client.
    boost::shared_ptr<SmartCommandC> gone = boost::make_shared<WitnessCommand>();
    const boost::weak_ptr<SmartCommandC> expired = gone;
    gone.reset();
    const boost::shared_ptr<int> stubOwner = boost::make_shared<int>();
    // The aliasing constructor makes a pointer that shares ownership of the int but points to
    // null. So the message carries an owned stub, and no real pool is needed.
    const boost::shared_ptr<CommandTaskPoolStubC> stub(stubOwner,
                                                       static_cast<CommandTaskPoolStubC*>(nullptr));

    std::vector<CommandTaskMessageC> forms;
    CommandTaskMessageC stop(11);
    forms.push_back(stop);
    CommandTaskMessageC function(12);
    function.setFunction([&functionRuns] { ++functionRuns; });
    forms.push_back(function);
    CommandTaskMessageC plain(13);
    // This client is a plain pointer, so command has to outlive the messages, which it does as a
    // local of the test.
    plain.setCmdClient(command.get());
    plain.setArguments(param, 3, -4, object);
    forms.push_back(plain);
    CommandTaskMessageC smart(14);
    smart.setSmartClient(command);
    smart.setArguments(Param0T(), 0, 9, boost::shared_ptr<MsgObjectI>());
    forms.push_back(smart);
    CommandTaskMessageC expiredSmart(15);
    expiredSmart.setSmartClient(expired);
    forms.push_back(expiredSmart);
    CommandTaskMessageC stubbed(16);
    stubbed.setPoolStub(stub);
    forms.push_back(stubbed);
    // With a function and both kinds of client set, the test does not say which one runs. It
    // demands that the taken message does the same as the one posted.
    CommandTaskMessageC everything(17);
    everything.setFunction([&functionRuns] { ++functionRuns; });
    everything.setCmdClient(command.get());
    everything.setSmartClient(command);
    everything.setArguments(param, 1, 2, object);
    forms.push_back(everything);

    MessageQueueC queue(1000000);
    // Enough rounds that records of every size meet the end of a block.
    for (int round = 0; round < 40; ++round) {
        for (const CommandTaskMessageC& form : forms) {
            post(queue, form);
        }
        CommandTaskMessageC taken;
        for (const CommandTaskMessageC& form : forms) {
            ASSERT_TRUE(queue.take(taken));
            EXPECT_TRUE(observe(form, *command, functionRuns) == observe(taken, *command, functionRuns))
                << "message " << form.getCmdReqId();
        }
    }
    EXPECT_FALSE(queue.hasMessage());
}

TEST(MessageQueue, AClaimedRecordNotYetFilledHoldsBackTheLaterOnes)
{
    MessageQueueC queue(1000000);
    const CommandTaskMessageC one = messageWithId(1);
    const CommandTaskMessageC two = messageWithId(2);
    const MessageQueueC::ShapeT shape = MessageQueueC::shapeOf(one);
    // Order is fixed by claim, not by fill. The second record is complete first, but the queue
    // reports no message until the first is filled too, since handing out 2 before 1 would break
    // the order.
    MessageQueueC::RecordC* first = queue.claim(shape, false);
    MessageQueueC::RecordC* second = queue.claim(shape, false);
    MessageQueueC::fill(second, shape, two);
    CommandTaskMessageC taken;
    EXPECT_FALSE(queue.hasMessage());
    EXPECT_FALSE(queue.take(taken));
    MessageQueueC::fill(first, shape, one);
    ASSERT_TRUE(queue.take(taken));
    EXPECT_EQ(1, taken.getCmdReqId());
    ASSERT_TRUE(queue.take(taken));
    EXPECT_EQ(2, taken.getCmdReqId());
}

TEST(MessageQueue, FreesTheMessagesStillQueuedAndTheOnesTaken)
{
    const boost::shared_ptr<MsgObjectI> payload = boost::make_shared<MsgObjectT<std::vector<int>>>();
    {
        MessageQueueC queue(1000000);
        CommandTaskMessageC msg(1);
        msg.setArguments(Param0T(), 0, 0, payload);
        for (int i = 0; i < 40; ++i) {
            post(queue, msg);
        }
        // Drops the local copy, which leaves 41 owners: payload itself and the 40 queued messages.
        // Taking one and clearing it brings that to 40, and destroying the queue frees the other
        // 39.
        msg.clear();
        CommandTaskMessageC taken;
        ASSERT_TRUE(queue.take(taken));
        taken.clear();
        // The record a message was taken from holds no copy of it.
        EXPECT_EQ(40, payload.use_count());
    }
    EXPECT_EQ(1, payload.use_count());
}

// A callable whose copy fails on demand, as a copy that runs out of memory would. Small, a function keeps
// it inline, so that moving the function copies it; large, on the heap, so that only a copy copies it.
struct CopyFailure
{
    // Sits in a base that is not a template, so one flag governs FailingCopy of every size.
    static bool s_fail;
};
bool CopyFailure::s_fail = false;

template <std::size_t Bytes> struct FailingCopy : CopyFailure
{
    FailingCopy() = default;
    // Declaring a copy constructor suppresses the implicit move constructor, so moving such an
    // object copies it and can throw as well.
    FailingCopy(const FailingCopy&)
    {
        if (s_fail) {
            throw std::runtime_error("copy failed");
        }
    }
    void operator()() const {}
    char bulk[Bytes] = {};
};

TEST(MessageQueue, AFailedCopyLeavesARunnableMessageAndTheFifoMoving)
{
    MessageQueueC queue(1000000);
    CommandTaskMessageC failing(1);
    failing.setFunction(FailingCopy<64>());
    // A function moved in, which copies what it keeps inline.
    boost::function<void()> moving = FailingCopy<1>();
    CopyFailure::s_fail = true;
    // The exception comes after the record has been claimed. Were that record left unready, it
    // would hold back everything behind it, as an unfilled claim does, and message 2 below would
    // never come out.
    EXPECT_THROW(post(queue, failing), std::runtime_error);
    EXPECT_THROW(queue.post(std::move(moving), false), std::runtime_error);
    CopyFailure::s_fail = false;
    post(queue, messageWithId(2));

    CommandTaskMessageC taken;
    // The two failed posts each left a record. One is taken and the other may be run in place;
    // neither may look like a stop message, which a taker could mistake for a request to end, and
    // executing what was taken must do no harm.
    for (const bool run : {false, true}) {
        EXPECT_NE(MessageQueueC::TAKE_NONE, queue.takeOrRun(taken, run));
        EXPECT_FALSE(taken.isStopMessage());
        taken.execute();
    }
    ASSERT_TRUE(queue.take(taken));
    EXPECT_EQ(2, taken.getCmdReqId());
}

TEST(MessageQueue, APostedFunctionRunsInItsRecordAndIsGoneWhenItEnds)
{
    MessageQueueC queue(1000000);
    const auto state = std::make_shared<int>(0);
    std::vector<int> sizesSeen;
    // Past the end of a block, between messages of other forms, and at both priorities.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(
            queue.post([state, &queue, &sizesSeen] { sizesSeen.push_back(queue.size()); }, i % 10 == 0));
        post(queue, messageWithId(i));
    }
    // One owner is the local variable, the other hundred are the copies inside the queued
    // functions.
    EXPECT_EQ(101, state.use_count());
    CommandTaskMessageC taken(-1);
    int ran = 0;
    int moved = 0;
    for (MessageQueueC::TakeT result; (result = queue.takeOrRun(taken, true)) != MessageQueueC::TAKE_NONE;) {
        if (result == MessageQueueC::TAKE_RAN) {
            ++ran;
            // Leaving out the local owner, each finished function must have given up its copy by
            // the time takeOrRun returns: after the first, 99 remain.
            EXPECT_EQ(100 - ran, state.use_count() - 1) << "ended as it returned";
        } else {
            EXPECT_EQ(moved++, taken.getCmdReqId()) << "functions run in their place in the order";
        }
    }
    EXPECT_EQ(100, ran);
    EXPECT_EQ(100, moved);
    EXPECT_EQ(1, state.use_count());
    // Counted as taken before it runs: the ten of high priority first, each seeing itself gone.
    ASSERT_EQ(100U, sizesSeen.size());
    // The queue held 200 entries. The first function runs after its own has been counted out and
    // sees 199, the tenth sees 190.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(199 - i, sizesSeen[i]);
    }
}

TEST(MessageQueue, APostedFunctionCanBeTakenOutAndEndsWhenItThrows)
{
    MessageQueueC queue(2);
    const auto state = std::make_shared<int>(0);
    // Draws number 1, so the posts below get 2 and 3, the refused one uses up 4, and the next call
    // returns 5.
    EXPECT_EQ(1, queue.allocateRequestId());
    ASSERT_TRUE(queue.post([state] { throw std::runtime_error("failed"); }, false));
    ASSERT_TRUE(queue.post([state] { ++*state; }, false));
    EXPECT_FALSE(queue.post([state] {}, false)) << "full";
    // Posts take their ids in turn, the refused one too.
    EXPECT_EQ(5, queue.allocateRequestId());

    CommandTaskMessageC taken;
    // The exception reaches the caller, but the function is still destroyed and its place freed:
    // the owners drop from three to two, and one entry is left.
    EXPECT_THROW(queue.takeOrRun(taken, true), std::runtime_error);
    EXPECT_EQ(2, state.use_count());
    EXPECT_EQ(1, queue.size());
    // With false the function is not run but moved out as an ordinary message under the id its
    // post was given. Its captured state then lives until taken is cleared.
    EXPECT_EQ(MessageQueueC::TAKE_MESSAGE, queue.takeOrRun(taken, false));
    EXPECT_EQ(3, taken.getCmdReqId());
    EXPECT_FALSE(taken.isStopMessage());
    taken.execute();
    EXPECT_EQ(1, *state);
    taken.clear();
    EXPECT_EQ(1, state.use_count());
    EXPECT_EQ(MessageQueueC::TAKE_NONE, queue.takeOrRun(taken, true));
}

TEST(MessageQueue, ConcurrentPostersEachKeepTheirOrder)
{
    constexpr int c_posters = 4;
    constexpr int c_each = 20000;
    // The bound is far above the 80000 messages posted in all, so claim cannot return null in the
    // posters.
    MessageQueueC queue(1000000);
    std::vector<std::thread> posters;
    for (int p = 0; p < c_posters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < c_each; ++i) {
                // The id encodes both poster and position: 40007 is poster 2, index 7, which the
                // taker recovers by division and remainder.
                const CommandTaskMessageC msg = messageWithId(p * c_each + i);
                const MessageQueueC::ShapeT shape = MessageQueueC::shapeOf(msg);
                MessageQueueC::RecordC* record = queue.claim(shape, false);
                MessageQueueC::fill(record, shape, msg);
            }
        });
    }
    // Starts at -1 so that the first index expected from each poster is 0. The order between
    // different posters is left open.
    std::vector<int> last(c_posters, -1);
    CommandTaskMessageC taken;
    for (int received = 0; received < c_posters * c_each;) {
        // An empty result only means that the posters are behind, so the loop ends by count and
        // not on the first failed take.
        if (!queue.take(taken)) {
            std::this_thread::yield();
            continue;
        }
        const int poster = taken.getCmdReqId() / c_each;
        const int index = taken.getCmdReqId() % c_each;
        ASSERT_EQ(last[poster] + 1, index);
        last[poster] = index;
        ++received;
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_FALSE(queue.hasMessage());
}

} // namespace
