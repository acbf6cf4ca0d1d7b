/*
 * Checks the ways a subject's notification reaches a command: run directly inside the
 * notification, or turned into a message that waits in a queue. Synchronous observers call the
 * command themselves, while generators post to a test queue whose messages run when the test asks
 * for it. The test command records its calls, so an empty record next to a filled queue proves
 * that work was deferred. A subject admits synchronous observers by its construction flags, which
 * is why the observers' declared kind is checked as well.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandGenerator.h"
#include "Bss/Bss_Tsk/BSS_TSK_ObserverCommand.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::CaptureScope;
using namespace BSS::TSK;

namespace {

struct Call
{
    int value;
    int p1;
    int p2;
    // Holds whether a message object arrived, not the object, so a record does not prolong its
    // life.
    bool withMessage;
};

class RecordingCommand : public SmartCommandC
{
public:
    void execute(Param0T param, int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) override
    {
        calls.push_back({param.value, p1, p2, msg != nullptr});
    }
    std::vector<Call> calls;
};

// A queue that keeps what is posted; it can play a full queue.
class RecordingQueue : public CommandQueueI
{
public:
    int allocateCommandTaskMessageId() override { return ++lastId; }
    int AddNewMsg(const CommandTaskMessageC& msg, bool) override
    {
        // Refuses before storing, so a rejected message leaves no trace in the posted list.
        if (full) {
            return RC_FAILED;
        }
        posted.push_back(msg);
        return RC_OK;
    }
    // Runs the messages in posting order and then empties the list, so later size checks count new
    // posts alone. A command run from here must not post to this same queue, because growing the
    // vector would invalidate the loop's iterators.
    void runAll()
    {
        for (CommandTaskMessageC& msg : posted) {
            msg.execute();
        }
        posted.clear();
    }
    std::vector<CommandTaskMessageC> posted;
    bool full = false;
    int lastId = 0;
};

Param0T paramWith(int value)
{
    Param0T param;
    param.value = value;
    return param;
}

} // namespace

TEST(ObserverCommand, RunsTheCommandOnTheNotifyingThread)
{
    RecordingCommand command;
    // This observer declares itself synchronous, so the subject is built with the flag that admits
    // that kind.
    SubjectC subject(SubjectC::SP_SynchronObserverAllowed);
    ObserverCommandC observer(paramWith(9), &command);
    subject.attach(&observer);
    subject.notify(1, 2, boost::make_shared<MsgObjectI>());
    // No queue is involved, so the call on record must have happened before notify returned.
    ASSERT_EQ(command.calls.size(), 1u);
    EXPECT_EQ(command.calls[0].value, 9);
    EXPECT_EQ(command.calls[0].p1, 1);
    EXPECT_EQ(command.calls[0].p2, 2);
    EXPECT_TRUE(command.calls[0].withMessage);
    EXPECT_TRUE(observer.isSynchron());

    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    // Without a command, update runs nothing and logs a failed assertion, so the capture has to be
    // open before it.
    ObserverCommandC unconfigured;
    unconfigured.update(0, 0, boost::shared_ptr<MsgObjectI>());
    EXPECT_NE(capture.consumer().all().find(": false>>"), std::string::npos);
}

TEST(SynchronObserverCmdGen, RunsAtOnceAndDeclaresItsKind)
{
    RecordingCommand command;
    // The last argument changes the declared kind, not the behaviour: the observer reports that it
    // is not synchronous, yet still runs the command within notify.
    SynchronObserverCmdGenC asynchronous(paramWith(3), &command, true);
    EXPECT_FALSE(asynchronous.isSynchron());
    SubjectC plain(0); // admits only observers that are not synchronous
    plain.attach(&asynchronous);
    plain.notify(4, 5, boost::shared_ptr<MsgObjectI>());
    ASSERT_EQ(command.calls.size(), 1u);
    EXPECT_EQ(command.calls[0].p1, 4);
    SynchronObserverCmdGenC empty;
    EXPECT_TRUE(empty.isSynchron());
    empty.update(0, 0, boost::shared_ptr<MsgObjectI>()); // nothing to run
    empty.setProperties(paramWith(1), &command);
    empty.update(6, 7, boost::shared_ptr<MsgObjectI>());
    // One call came from the notification and one from the update after configuration; the update
    // on the empty observer added none.
    EXPECT_EQ(command.calls.size(), 2u);
}

TEST(CommandGenerator, PostsTheCommandAndReportsThePost)
{
    RecordingQueue queue;
    RecordingCommand command;
    CommandGeneratorC generator(paramWith(5), &queue, &command);
    // The result tells whether the message was posted, not whether the command ran.
    EXPECT_EQ(generator.generate(1, 2, boost::shared_ptr<MsgObjectI>()), RC_OK);
    ASSERT_EQ(queue.posted.size(), 1u);
    EXPECT_TRUE(command.calls.empty()); // queued, not run
    queue.runAll();
    ASSERT_EQ(command.calls.size(), 1u);
    EXPECT_EQ(command.calls[0].value, 5);

    queue.full = true;
    // The queue's refusal is handed back to the caller unchanged.
    EXPECT_EQ(generator.generate(1, 2, boost::shared_ptr<MsgObjectI>()), RC_FAILED);
}

TEST(CommandGenerator, WeakCommandsAndMissingQueue)
{
    RecordingQueue queue;
    auto command = boost::make_shared<RecordingCommand>();
    CommandGeneratorC generator;
    {
        CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
        EXPECT_EQ(generator.generate(0, 0, boost::shared_ptr<MsgObjectI>()), RC_FAILED);
        EXPECT_NE(capture.consumer().all().find("Subject attached, but not configured"), std::string::npos);
    }
    // Configuring replaces the empty state, so the same generator that just failed can now post.
    // The cast passes the command as its smart base type.
    generator.setProperties(paramWith(2), &queue, boost::static_pointer_cast<SmartCommandC>(command));
    EXPECT_EQ(generator.generate(3, 4, boost::shared_ptr<MsgObjectI>()), RC_OK);
    // Running also empties the queue, which the emptiness check at the end depends on.
    queue.runAll();
    ASSERT_EQ(command->calls.size(), 1u);
    EXPECT_EQ(command->calls[0].p2, 4);
    // Releases the last owner; the generator does not keep the command alive.
    command.reset();
    // An expired command is no error here, so success does not prove that something was posted. A
    // direct requestExecution with an expired pointer answers RC_INVALID_PARAM instead.
    EXPECT_EQ(generator.generate(3, 4, boost::shared_ptr<MsgObjectI>()), RC_OK);
    EXPECT_TRUE(queue.posted.empty()); // expired: nothing posted
}

TEST(ObserverCmdGen, QueuesNotifications)
{
    RecordingQueue queue;
    RecordingCommand command;
    ObserverCmdGenC observer(paramWith(8), &queue, &command);
    EXPECT_FALSE(observer.isSynchron());
    // No flag is needed, as this observer queues its work and is not synchronous.
    SubjectC subject(0);
    subject.attach(&observer);
    subject.notify(10, 11, boost::shared_ptr<MsgObjectI>());
    subject.notify(12, 13, boost::shared_ptr<MsgObjectI>());
    EXPECT_EQ(queue.posted.size(), 2u);
    queue.runAll();
    ASSERT_EQ(command.calls.size(), 2u);
    // The second record belongs to the second notification, so queued notifications keep their
    // order.
    EXPECT_EQ(command.calls[1].p1, 12);

    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    // A null smart command is reported while configuring, before any notification arrives.
    observer.setProperties(paramWith(1), &queue, boost::shared_ptr<SmartCommandC>());
    EXPECT_NE(capture.consumer().all().find("pCmdClient"), std::string::npos);
    ObserverCmdGenC copied{CommandGeneratorC(paramWith(4), &queue, &command)};
    copied.update(1, 1, boost::shared_ptr<MsgObjectI>());
    // The two earlier messages were removed by runAll, so this one comes from the observer built
    // out of a ready generator.
    EXPECT_EQ(queue.posted.size(), 1u);
}
