/*
 * Exercises an intrusive list, the subjects and observers of the notification scheme, two classes
 * that pass notifications on from one subject to another, and a byte container. Observers append
 * to a shared string log, so one comparison covers who was notified, in what order and with which
 * values. Much of the checking concerns lifetime: nodes, lists, observers and subjects are ended
 * in different orders, and the survivor must no longer refer to the one that is gone. Misuse shows
 * up either as a captured log line or, for a node put into two lists, as an abort.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Tsk/BSS_TSK_Blop.h"
#include "Bss/Bss_Tsk/BSS_TSK_ForwardingObserver.h"
#include "Bss/Bss_Tsk/BSS_TSK_NodeList.h"
#include "Bss/Bss_Tsk/BSS_TSK_ObserverSubject.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

using testsupport::CaptureScope;
using namespace BSS::TSK;

namespace {

// Walks the list under its read lock and returns a snapshot in list order. The pointers are not
// owned, so they are good for as long as the nodes live.
std::vector<NodeC*> nodesOf(ListC& list)
{
    std::vector<NodeC*> nodes;
    ScopedLockC lock(list.getReadLock());
    for (NodeC* n = list.getFirst(); n != nullptr; n = list.getNext(n)) {
        nodes.push_back(n);
    }
    return nodes;
}

// A message with a payload that NamedObserver can recognise by its type.
struct Text : MsgObjectI
{
    explicit Text(std::string t) : text(std::move(t)) {}
    std::string text;
};

// Records every notification under a name into a shared log.
class NamedObserver : public ObserverC
{
public:
    // The log is kept by reference and must outlive the observer, which is why the tests declare
    // it first.
    NamedObserver(std::string name, std::vector<std::string>& log, bool synchron = true)
        : m_name(std::move(name)), m_log(log), m_synchron(synchron)
    {
    }
    void update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) override
    {
        // An empty message pointer makes the cast yield null, and the entry then ends after the
        // second number: "b:3,4" instead of "b:1,2,m".
        const auto* text = dynamic_cast<const Text*>(msg.get());
        m_log.push_back(m_name + ":" + std::to_string(p1) + "," + std::to_string(p2) +
                        (text ? "," + text->text : ""));
        // The entry is written before detaching, so the notification that triggers the detach
        // still appears in the log.
        if (detachInUpdate) {
            detach();
        }
    }
    bool isSynchron() override { return m_synchron; }
    bool detachInUpdate = false;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    bool m_synchron;
};

} // namespace

TEST(List, AddInsertAndWalk)
{
    ListC list;
    EXPECT_EQ(list.getFirst(), nullptr);
    EXPECT_EQ(list.getLast(), nullptr);
    EXPECT_EQ(list.getNumOfNodes(), 0);
    NodeC a, b, c, d;
    list.add(&a);
    list.add(&b);
    EXPECT_EQ(list.getFirst(), &a);
    EXPECT_EQ(list.getLast(), &b);
    EXPECT_EQ(list.getNext(&a), &b);
    EXPECT_EQ(list.getNext(&b), nullptr);
    EXPECT_EQ(list.getPrevious(&a), nullptr);
    // The node already listed comes first and the new one second, so c lands in front of a.
    list.insertBefore(&a, &c);
    EXPECT_EQ(nodesOf(list), (std::vector<NodeC*>{&c, &a, &b}));
    // Taking c out first lets the same node be placed again, this time behind a.
    list.remove(&c);
    list.insertAfter(&a, &c);
    EXPECT_EQ(nodesOf(list), (std::vector<NodeC*>{&a, &c, &b}));
    list.add(&a); // already in it: nothing
    EXPECT_EQ(list.getNumOfNodes(), 3);
    list.remove(&d); // not in it: nothing
    list.remove(nullptr);
    EXPECT_EQ(list.getNumOfNodes(), 3);
    // Joins and leaves from the node's side; afterwards the node no longer names a list.
    d.addTo(&list);
    EXPECT_EQ(list.getLast(), &d);
    d.removeFromList();
    EXPECT_EQ(d.getList(), nullptr);
}

TEST(List, NodesAndListsUnlinkOnDestruction)
{
    // Declared outside the block so that it survives the list, while shortLived dies before it.
    // Both orders of destruction are covered this way.
    NodeC outlives;
    {
        ListC list;
        auto* shortLived = new NodeC;
        list.add(shortLived);
        list.add(&outlives);
        delete shortLived;
        EXPECT_EQ(nodesOf(list), std::vector<NodeC*>{&outlives});
        EXPECT_EQ(outlives.getList(), &list);
    }
    EXPECT_EQ(outlives.getList(), nullptr);
    ListC other;
    // Works because the destroyed list cleared the node's link; a node that still belonged to a
    // list would abort here, as the death test below shows.
    other.add(&outlives);
    EXPECT_EQ(other.getNumOfNodes(), 1);
}

TEST(List, RemoveWhileTraversing)
{
    ListC list;
    NodeC a, b, c;
    list.add(&a);
    list.add(&b);
    list.add(&c);
    {
        ScopedLockC lock(list.getReadLock());
        for (NodeC* n = list.getFirst(); n != nullptr;) {
            // The successor is fetched before the removal, since asking a node that has just been
            // unlinked for its neighbour could end the walk early.
            NodeC* next = list.getNext(n);
            if (n == &b) {
                list.removeWhileTraversing(n);
            }
            n = next;
        }
    }
    EXPECT_EQ(nodesOf(list), (std::vector<NodeC*>{&a, &c}));

    // With a second reader inside, the node is unlinked under the write lock once that reader has left.
    list.enterRead();
    std::thread reader([&] {
        list.enterRead();
        list.removeWhileTraversing(&c);
        list.exitRead();
    });
    // Makes it likely, though not certain, that the other thread has entered before this one
    // leaves. The final list is the same either way. exitRead has to come before join, because the
    // removal waits for this reader to go and joining first would block both threads.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    list.exitRead();
    reader.join();
    EXPECT_EQ(nodesOf(list), std::vector<NodeC*>{&a});
}

TEST(ListDeathTest, NodeInTwoListsIsFatal)
{
    // The statement runs in a child process, so the abort ends that process and not the test run.
    EXPECT_EXIT(
        {
            ListC first;
            ListC second;
            NodeC node;
            first.add(&node);
            second.add(&node);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(ParamNode, CarriesItsObject)
{
    int value = 5;
    ParamNodeC<int> node(&value);
    ListC list;
    list.add(&node);
    // getFirst returns the base type, and the cast back is unchecked; it holds because this list
    // contains nothing but a ParamNodeC<int>.
    EXPECT_EQ(*static_cast<ParamNodeC<int>*>(list.getFirst())->getParam(), 5);
}

TEST(Subject, NotifiesInAttachOrderOnce)
{
    std::vector<std::string> log;
    SubjectC subject(SubjectC::SP_SynchronObserverAllowed);
    NamedObserver a("a", log), b("b", log), c("c", log);
    subject.attach(&b);
    subject.attach(&a);
    subject.attach(&b); // listed once
    // Attaches from the observer's side with the same effect. Four calls give three entries, as
    // the repeated b keeps its first place.
    c.attach(&subject);
    EXPECT_EQ(subject.getNumObservers(), 3);
    EXPECT_EQ(a.getSubject(), &subject);
    subject.notify(1, 2, boost::shared_ptr<MsgObjectI>(new Text("m")));
    EXPECT_EQ(log, (std::vector<std::string>{"b:1,2,m", "a:1,2,m", "c:1,2,m"}));
    subject.detach(&a);
    EXPECT_EQ(a.getSubject(), nullptr);
    log.clear();
    subject.notify(3, 4, boost::shared_ptr<MsgObjectI>());
    EXPECT_EQ(log, (std::vector<std::string>{"b:3,4", "c:3,4"}));
}

TEST(Subject, ObserverMayDetachItselfDuringUpdate)
{
    std::vector<std::string> log;
    SubjectC subject(SubjectC::SP_SynchronObserverAllowed);
    NamedObserver a("a", log), b("b", log), c("c", log);
    // b leaves the list while the subject is walking it. c must still be reached in that same
    // round, and b must be missing from the next.
    b.detachInUpdate = true;
    for (NamedObserver* o : {&a, &b, &c}) {
        subject.attach(o);
    }
    subject.notify(0, 0, boost::shared_ptr<MsgObjectI>());
    subject.notify(0, 1, boost::shared_ptr<MsgObjectI>());
    EXPECT_EQ(log, (std::vector<std::string>{"a:0,0", "b:0,0", "c:0,0", "a:0,1", "c:0,1"}));
}

TEST(Subject, PropertiesAreCheckedButAttachingContinues)
{
    // A subject built with the Needed flag alone also answers yes for Allowed.
    EXPECT_TRUE(
        SubjectC(SubjectC::SP_SynchronObserverNeeded).hasProperty(SubjectC::SP_SynchronObserverAllowed));
    EXPECT_FALSE(SubjectC(0).hasProperty(SubjectC::SP_SynchronObserverAllowed));

    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    std::vector<std::string> log;
    SubjectC plain(0);
    NamedObserver synchron("s", log, true);
    // A synchronous observer on a subject that does not allow one: the breach is logged, but the
    // observer is attached all the same. The queued observer below is the opposite breach.
    plain.attach(&synchron);
    EXPECT_EQ(plain.getNumObservers(), 1);
    SubjectC needing(SubjectC::SP_SynchronObserverNeeded);
    NamedObserver queued("q", log, false);
    needing.attach(&queued);
    EXPECT_EQ(needing.getNumObservers(), 1);
    plain.attach(nullptr);
    // Read once after the misuses, so the searches do not depend on the order of the lines. They
    // match the conditions as spelled in the source, so renaming a member there breaks them.
    const std::string all = capture.consumer().all();
    EXPECT_NE(
        all.find("(m_ulSubjectPropertyFlags & SP_SynchronObserverAllowed) > 0 || !pObserver->isSynchron()"),
        std::string::npos);
    EXPECT_NE(
        all.find("(m_ulSubjectPropertyFlags & SP_SynchronObserverNeeded) == 0 || pObserver->isSynchron()"),
        std::string::npos);
    EXPECT_NE(all.find(": false>>"), std::string::npos);
}

TEST(Subject, DestroyedSubjectClearsItsObservers)
{
    std::vector<std::string> log;
    NamedObserver a("a", log);
    {
        SubjectC subject(1);
        subject.attach(&a);
    }
    EXPECT_EQ(a.getSubject(), nullptr);
    // Without the reset checked above, this call would follow a pointer to the destroyed subject.
    a.detach(); // nothing to call back
}

TEST(ObserverSubject, SubscribesUpstreamOnlyWhileObserved)
{
    std::vector<std::string> log;
    SubjectC upstream(SubjectC::SP_SynchronObserverAllowed);
    ObserverSubjectC relay(SubjectC::SP_SynchronObserverAllowed);
    // Naming the upstream subject does not subscribe yet. The first observer brings the
    // subscription, the second adds none, and it ends when the last one leaves, so the upstream
    // count runs 0, 1, 1, 1, 0.
    relay.attachLazySubject(&upstream);
    EXPECT_EQ(upstream.getNumObservers(), 0);
    NamedObserver a("a", log), b("b", log);
    relay.attach(&a);
    EXPECT_EQ(upstream.getNumObservers(), 1);
    relay.attach(&b);
    EXPECT_EQ(upstream.getNumObservers(), 1);
    upstream.notify(7, 8, boost::shared_ptr<MsgObjectI>(new Text("up")));
    EXPECT_EQ(log, (std::vector<std::string>{"a:7,8,up", "b:7,8,up"}));
    relay.detach(&a);
    EXPECT_EQ(upstream.getNumObservers(), 1);
    relay.detach(&b);
    EXPECT_EQ(upstream.getNumObservers(), 0);

    relay.attach(&a);
    SubjectC other(SubjectC::SP_SynchronObserverAllowed);
    relay.attachLazySubject(&other); // moves at once because it has observers
    EXPECT_EQ(upstream.getNumObservers(), 0);
    EXPECT_EQ(other.getNumObservers(), 1);
    // Ends the subscription although a is still attached to the relay.
    relay.detachLazySubject();
    EXPECT_EQ(other.getNumObservers(), 0);
    relay.detach(&a);
}

TEST(ForwardingObserver, ForwardsToItsTarget)
{
    std::vector<std::string> log;
    SubjectC source(SubjectC::SP_SynchronObserverAllowed);
    SubjectC target(SubjectC::SP_SynchronObserverAllowed);
    NamedObserver end("end", log);
    target.attach(&end);
    ForwardingObserverC forwarder(true);
    source.attach(&forwarder);
    // Dropped rather than kept for later: the log compared below holds the second notification
    // alone.
    source.notify(1, 1, boost::shared_ptr<MsgObjectI>()); // no target yet: nothing
    forwarder.setTargetSubject(&target);
    source.notify(2, 3, boost::shared_ptr<MsgObjectI>(new Text("f")));
    EXPECT_EQ(log, std::vector<std::string>{"end:2,3,f"});
    EXPECT_TRUE(forwarder.isSynchron());

    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    ForwardingObserverC asynchronous(false);
    // The constructor flag is what isSynchron reports. With false, setting a target logs a failed
    // assertion.
    asynchronous.setTargetSubject(&target);
    EXPECT_NE(capture.consumer().all().find("m_bSynchronSubjectAllowed ||"), std::string::npos);
}

TEST(Blop, CopiesItsBytes)
{
    BlopC blop;
    EXPECT_EQ(blop.getData(), nullptr);
    const unsigned char bytes[] = {1, 2, 3};
    blop.setData(bytes, 3);
    BlopC copy(blop);
    // Different addresses prove that the bytes were duplicated, which is why copy keeps its length
    // of 3 after blop is emptied below.
    EXPECT_NE(copy.getData(), blop.getData());
    EXPECT_EQ(std::vector<unsigned char>(copy.getData(), copy.getData() + copy.getLength()),
              (std::vector<unsigned char>{1, 2, 3}));
    BlopC assigned;
    assigned = blop;
    EXPECT_EQ(assigned.getLength(), 3);
    // A length of 0 empties the container and brings back the null data pointer of a new one, even
    // though a valid source is passed.
    blop.setData(bytes, 0);
    EXPECT_EQ(blop.getData(), nullptr);
    EXPECT_EQ(blop.getLength(), 0);
    EXPECT_EQ(copy.getLength(), 3);
}
