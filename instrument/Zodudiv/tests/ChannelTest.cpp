/*
 * Runs pairs of SEP endpoints against each other: a sends commands and events, b handles them and
 * replies. The in-memory wire delivers in the writing thread, but b's callbacks run on b's command
 * task, so what they see is kept in atomics and polled with waitUntil before it is checked. Gate
 * holds b's task to set up a known state first, such as a pending command, a burst or a full
 * queue. The death test ends a child process through an empty callable.
 */
#include "Bss/Bss_Err/BSS_ERR_PanicHandlerRegistry.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "ChannelPeers.h"
#include "Sep/SEP_Command.h"
#include "Sep/SEP_Receivable.h"
#include "testsupport/AssertRecorder.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <sstream>
#include <thread>

using namespace SEP;
using testsupport::AssertRecorder;
using testsupport::waitUntil;
using zodudiv_test::ChannelPair;

namespace {

// Blocks a command task until opened.
class Gate
{
public:
    // Returns once the task is inside the waiting job, not merely when the job is queued. What is
    // requested afterwards therefore stays queued until open().
    void block(BSS::TSK::CommandTaskC& task)
    {
        task.requestExecution(boost::function<void()>([this] {
            m_blocked = true;
            m_opened.wait();
        }));
        ASSERT_TRUE(waitUntil([this] { return m_blocked.load(); }));
    }
    // Good for one call per gate: a second set_value on the same promise throws.
    void open() { m_promise.set_value(); }

private:
    std::promise<void> m_promise;
    // Taken from m_promise, so it has to stay declared after it; members are initialised in
    // declaration order.
    std::shared_future<void> m_opened{m_promise.get_future().share()};
    std::atomic<bool> m_blocked{false};
};

struct Pair16
{
    unsigned short a = 0;
    unsigned int b = 0;
};

class Request : public MAL::UTI::SerializableI
{
public:
    unsigned short value = 0;
    bool serialize(MAL::UTI::SerializerI& s) override { return s.transfer(value); }
};

} // namespace

TEST(SepChannel, CommandRepliesTimeoutsAndEvents)
{
    ChannelPair pair;
    std::atomic<int> commandsSeen{0};
    pair.b.channel.addCommandCallback(10, [&commandsSeen](ReceivedCommandC& command) {
        unsigned short in = 0;
        command.getReadLock().readUint16(in);
        // 41 comes in, so 42 goes back, followed by the text; the sender must read the fields in
        // this same order.
        command.getReply().writeUint16(static_cast<unsigned short>(in + 1));
        command.getReply().writeString("done");
        ++commandsSeen;
    });
    pair.b.channel.addCommandCallback(11, [](ReceivedCommandC&) {}); // a reply without fields

    {
        CommandC command(10, pair.a.channel);
        ASSERT_TRUE(command.writeUint16(41));
        EXPECT_EQ(command.sendAndWait(5000), SepOk);
        unsigned short answer = 0;
        char text[8] = {};
        EXPECT_TRUE(command.getReply().getReadLock().readUint16(answer));
        EXPECT_TRUE(command.getReply().getReadLock().readString(text, sizeof text));
        EXPECT_EQ(answer, 42);
        EXPECT_STREQ(text, "done");
        // A command object serves for one send. Sending it again after its reply reports
        // SepSendFailed.
        EXPECT_EQ(command.sendAndWait(5000), SepSendFailed);
    }
    {
        CommandC empty(11, pair.a.channel);
        EXPECT_EQ(empty.sendAndWait(5000), SepOk);
        unsigned char none = 0;
        // The empty reply still completes the command with SepOk, but there is no field to read,
        // so the read returns false.
        EXPECT_FALSE(empty.getReply().getReadLock().readUint8(none));
    }
    {
        // b has neither a callback for 12 nor a default one at this point, so no reply comes and
        // the short timeout runs out.
        CommandC unanswered(12, pair.a.channel);
        EXPECT_EQ(unanswered.sendAndWait(20), SepTimeout);
    }
    Request request;
    request.value = 7;
    // Handler 11 reads nothing, so the 7 goes unread; the check is that a serializable object is
    // accepted in place of fields written one by one.
    EXPECT_TRUE(pair.a.channel.sendCommand(11, &request, nullptr, nullptr));

    std::atomic<std::thread::id> eventThread{};
    std::atomic<unsigned int> eventValue{0};
    pair.b.channel.addEventCallback(100, [&](ReceivedEventC& event) {
        unsigned int v = 0;
        event.getReadLock().readUint32(v);
        // Stored before the value: the test waits for the value, so the thread id is sure to be
        // set once that wait ends.
        eventThread = std::this_thread::get_id();
        eventValue = v;
    });
    EventC event(100, pair.a.channel);
    event.writeUint32(0xCAFE);
    EXPECT_EQ(event.send(), 0);
    // The first send gives 0; the same event object sent a second time gives 1.
    EXPECT_EQ(event.send(), 1);
    ASSERT_TRUE(waitUntil([&] { return eventValue.load() == 0xCAFE; }));
    EXPECT_NE(eventThread.load(), std::this_thread::get_id());
    EXPECT_NE(eventThread.load(), std::thread::id());
}

TEST(SepChannel, DefaultCallbacksTakeWhatTheMapsLack)
{
    ChannelPair pair;
    std::atomic<int> defaultEvents{0};
    std::atomic<int> mappedEvents{0};
    pair.b.channel.addEventCallback(5, [&](ReceivedEventC&) { ++mappedEvents; });
    pair.b.channel.setDefaultEventCallback(
        DefaultEventCallbackC(EventCallableT([&](ReceivedEventC&) { ++defaultEvents; })));
    pair.b.channel.setDefaultCommandCallback(
        DefaultCommandCallbackC(CommandCallableT([](ReceivedCommandC& command) {
            command.getReply().writeUint8(static_cast<unsigned char>(command.getMessageId()));
        })));
    // Event 5 goes to its own callback and not to the default one as well. 6 and 7 have no entry
    // and fall through, which makes 1 mapped and 2 default events.
    EXPECT_TRUE(pair.a.channel.sendEvent(5, nullptr, nullptr));
    EXPECT_TRUE(pair.a.channel.sendEvent(6, nullptr, nullptr));
    EXPECT_TRUE(pair.a.channel.sendEvent(7, nullptr, nullptr));
    CommandC command(77, pair.a.channel);
    EXPECT_EQ(command.sendAndWait(5000), SepOk);
    unsigned char id = 0;
    EXPECT_TRUE(command.getReply().getReadLock().readUint8(id));
    // No callback is mapped to 77, so the default one answers with the id it received, which fits
    // the single reply byte.
    EXPECT_EQ(id, 77);
    ASSERT_TRUE(waitUntil([&] { return defaultEvents.load() == 2 && mappedEvents.load() == 1; }));
}

TEST(SepChannel, DuplicateIdFailsRollsBackAndFreesTheLink)
{
    ChannelPair pair;
    std::atomic<int> seen{0};
    pair.b.channel.addCommandCallback(70, [&seen](ReceivedCommandC&) { ++seen; });
    // The peer's task is busy: the pending command's reply cannot come back meanwhile.
    Gate gate;
    gate.block(pair.b.task.task());
    CommandC pending(70, pair.a.channel);
    ASSERT_EQ(pending.sendWithoutWaiting(), 0);
    {
        // Id 70 is still taken on a by the pending command, so this one is refused although a
        // field has already been written to it.
        CommandC duplicate(70, pair.a.channel);
        duplicate.writeUint8(1);
        EXPECT_EQ(duplicate.sendAndWait(5000), SepSendFailed);
        // The link's write semaphore is free again: another sender gets through.
        auto other =
            std::async(std::launch::async, [&pair] { return pair.a.channel.sendEvent(3, nullptr, nullptr); });
        // The duplicate is still alive here, so the refused send itself, and not the destructor,
        // must have let go of the semaphore.
        ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(other.get());
    }
    gate.open();
    EXPECT_EQ(pending.waitForReply(5000), SepOk);
    // b's receive ring has to drain before the count is read; otherwise a stray second command
    // could still lie there uncounted.
    ASSERT_TRUE(waitUntil([&] { return pair.b.receive.getAllocSpace() == 0; }));
    // The destroyed duplicate sent nothing.
    EXPECT_EQ(seen.load(), 1);
    EXPECT_EQ(pair.a.transmit.getAllocSpace(), 0u);
}

TEST(SepChannel, ALateReplyDoesNotStallTheLink)
{
    ChannelPair pair;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pair.b.channel.addCommandCallback(1, [released](ReceivedCommandC& command) {
        // Holds b's task until the test lets go, so the first wait is certain to time out however
        // fast the machine is.
        released.wait();
        command.getReply().writeUint16(0x1111);
    });
    pair.b.channel.addCommandCallback(
        2, [](ReceivedCommandC& command) { command.getReply().writeUint16(0x2222); });
    CommandC slow(1, pair.a.channel);
    EXPECT_EQ(slow.sendAndWait(20), SepTimeout);
    release.set_value();
    // The late reply lands while its command's owner keeps the command; the link goes on.
    CommandC quick(2, pair.a.channel);
    // b's one task handles command 2 after command 1, so the late reply has gone through the link
    // before this one.
    EXPECT_EQ(quick.sendAndWait(5000), SepOk);
    unsigned short value = 0;
    EXPECT_TRUE(quick.getReply().getReadLock().readUint16(value));
    EXPECT_EQ(value, 0x2222);
    // The timeout did not end the command: the same object can be waited on again and still gets
    // its own reply.
    EXPECT_EQ(slow.waitForReply(5000), SepOk);
    EXPECT_TRUE(slow.getReply().getReadLock().readUint16(value));
    EXPECT_EQ(value, 0x1111);
    EXPECT_EQ(pair.a.receive.getAllocSpace(), 0u);
}

TEST(SepChannel, ABurstWhileTheTaskIsBusyIsHandledWhole)
{
    // The task queue has room for 4 jobs while 20 events arrive, so the frames cannot each need a
    // queue slot; they wait in the receive ring until the task is free.
    ChannelPair pair(4);
    std::atomic<int> events{0};
    pair.b.channel.addEventCallback(9, [&events](ReceivedEventC&) { ++events; });
    Gate gate;
    gate.block(pair.b.task.task());
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(pair.a.channel.sendEvent(9, nullptr, nullptr));
    }
    gate.open();
    EXPECT_TRUE(waitUntil([&events] { return events.load() == 20; }));
}

TEST(SepChannel, AFullSharedTaskIsReportedAndTheNextFrameCatchesUp)
{
    AssertRecorder asserts;
    ChannelPair pair(2);
    std::atomic<int> events{0};
    pair.b.channel.addEventCallback(9, [&events](ReceivedEventC&) { ++events; });
    Gate gate;
    gate.block(pair.b.task.task());
    // Others fill the shared task's queue.
    while (pair.b.task.task().requestExecution(boost::function<void()>([] {})) == RC_OK) {
    }
    // Still true on the sending side: the frame has reached b's ring, and it is b that finds no
    // room for the job that would handle it.
    EXPECT_TRUE(pair.a.channel.sendEvent(9, nullptr, nullptr));
    bool reported = false;
    for (const auto& e : asserts.entries()) {
        // The assert is recognised by its place in the source, so an edit in the router that moves
        // it must be followed here.
        reported = reported || (e.line == 95 && e.file == "Zodudiv/Source/Sep/SEP_Router");
    }
    EXPECT_TRUE(reported);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return pair.b.task.task().getQueueSize() == 0; }));
    // An empty queue does not yet mean that the last job has finished. This job runs behind
    // whatever is left, so once it returns the zero below is final.
    ASSERT_TRUE(waitUntil([&] { return pair.b.task.task().requestExecutionAndWait([] {}) == RC_OK; }));
    EXPECT_EQ(events.load(), 0); // its job was refused
    EXPECT_TRUE(pair.a.channel.sendEvent(9, nullptr, nullptr));
    // The job for the second frame also finds the first one still in the ring, hence 2 and not 1.
    EXPECT_TRUE(waitUntil([&events] { return events.load() == 2; }));
}

TEST(SepChannel, ProtocolResultTexts)
{
    // The cast 7 stands for a value without a name, which must print as a fixed text rather than
    // fail.
    const std::pair<ProtRcT, const char*> cases[] = {{SepOk, "SepOk"},
                                                     {SepSendFailed, "SepSendFailed"},
                                                     {SepTimeout, "SepTimeout"},
                                                     {static_cast<ProtRcT>(7), "unknown"}};
    for (const auto& c : cases) {
        std::ostringstream out;
        out << c.first;
        EXPECT_EQ(out.str(), c.second);
    }
}

namespace {
// Shows the panic text on stderr, where the death test looks for it.
class PanicPrinter : public BSS::ERR::SysPanicHandlerI
{
public:
    void HandlePanic(const char* text, unsigned int, int, int, const char*, int) override
    {
        std::fprintf(stderr, "panic: %s\n", text);
    }
};
} // namespace

TEST(SepChannelDeathTest, AnEmptyCallableEndsTheProcessOnTheChannelTask)
{
    // The threadsafe style starts the test binary afresh for the child instead of going on from a
    // bare fork, which is unreliable in a process that has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so the parent's panic handlers stay as they are. Registering
    // the empty callable does no harm yet; it is called when command 4 reaches b's task, and
    // sendAndWait keeps the child alive until then.
    EXPECT_DEATH(
        {
            PanicPrinter printer;
            BSS::ERR::PanicHandlerRegistryC::GetInstance().RegisterHandler(&printer, true);
            ChannelPair pair;
            pair.b.channel.addCommandCallback(4, CommandCallableT());
            CommandC command(4, pair.a.channel);
            command.sendAndWait(10000);
        },
        "call to empty boost::function");
}
