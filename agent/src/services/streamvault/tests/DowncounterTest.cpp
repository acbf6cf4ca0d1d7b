/*
 * Checks counters that fall by one with each record delivered from a buffered stream's incoming
 * queue and push an event to a stream of their own on reaching zero. CounterRig builds the
 * buffered stream, its worker and the stream repository; addDowncounter hangs the counter on the
 * storage's statistics hook and publishes its event stream under the member group. Tests push
 * records through the source, switch delivery on through the observed status, and read events from
 * an EventRecorder or a HistoryStream. Because delivery runs on the worker, they wait for a count
 * or a finished pass before they assert. The last tests cover refused arguments, the factory
 * alone, and changes to the hook while the worker signals.
 */
#include "Rig.h"

#include "AddDowncounter.h"
#include "NotifiedDowncounter.h"
#include "NotifiedDowncounterFactory.h"
#include "TeeBufferedStreamStats.h"

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include <sstream>
#include <thread>

namespace vault_test {
namespace {

// A buffered stream on a statistics-capable storage, held by a stream repository as the
// service holds it, with the service's member group "Vault".
class CounterRig
{
public:
    // The task order matters: the probe's start and end tasks stand on either side of the buffered
    // stream, so a pass that completes both has also run the stream. The members reference points
    // into the repository, which is therefore declared before it.
    CounterRig()
        : log("VaultCounter"), source(types.value), observed(types.status), streams(log.logger, '.'),
          members(*streams.AddGroup("Vault")),
          descriptor(std::make_unique<arvolt::TaskDescriptor>(log.logger))
    {
        storage = std::make_shared<StatsStorage>(types.value, 0, log.logger);
        descriptor->addTask(&probe.start);
        buffered =
            new arvolt::BufferedStream(log.logger, "Buffered", source, observed, descriptor.get(), storage);
        streams.add("Buffered", buffered);
        buffered->subscribe(recorder.subscription());
        descriptor->addTask(buffered);
        descriptor->addTask(&probe.end);
    }
    // The descriptor holds plain pointers to the probe's tasks and to the stream, so it goes while
    // they all still exist.
    ~CounterRig() { descriptor.reset(); }

    void add(std::string const& name, std::string const& initial, std::string const& streamClass = "")
    {
        arvolt::addDowncounter(log.logger, streams, types.repository, members, name, "Buffered", initial,
                               streamClass);
    }

    // The path is the member group, then "Stats", the buffered stream's name and the counter's
    // name, joined by the '.' given to the repository: "Three" is found as
    // "Vault.Stats.Buffered.Three".
    arvolt::IStream& eventStream(std::string const& name)
    {
        return streams.get("Vault.Stats.Buffered." + name);
    }

    // Wakes the worker and waits for the requested pass to complete. Tests call it before
    // asserting that something did not fire, since the last delivery can be seen while its pass is
    // still running.
    bool settle()
    {
        int const ticket = probe.request();
        descriptor->notify();
        return waitUntil([&] { return probe.completed(ticket); });
    }

    TestTypes types;
    CapturedLogger log;
    TestSource source;
    TestSource observed;
    arvolt::core::streamcore::StreamRepository streams;
    arvolt::core::streamcore::StreamGroup& members;
    std::shared_ptr<arvolt::StreamStorage> storage;
    arvolt::BufferedStream* buffered = nullptr;
    Recorder recorder;
    PassProbe probe;
    std::unique_ptr<arvolt::TaskDescriptor> descriptor;
};

// Records the events of a downcounter and how many deliveries the buffered stream had made.
class EventRecorder
{
public:
    explicit EventRecorder(Recorder const& deliveries) : deliveries_(deliveries) {}
    // Runs on the thread that pushes the event, hence the lock shared with list(). The delivery
    // count is read at that moment, which is what lets a test place the event between two
    // deliveries.
    void onEvent(SubscriptionArgs& args)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events.push_back({args.sample.GetUInt64(0, 0), args.sample.GetUInt64(1, 0), deliveries_.count()});
    }
    arvolt::core::streamcore::StreamSubscription subscription()
    {
        return arvolt::core::streamcore::StreamSubscription(arvolt::core::streamcore::Always(),
                                                            Poco::delegate(this, &EventRecorder::onEvent));
    }
    struct Event
    {
        std::uint64_t original;
        std::uint64_t current;
        std::size_t deliveredBefore;
    };
    // Returns a copy, so the caller can inspect it without holding the lock.
    std::vector<Event> list() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events;
    }

private:
    Recorder const& deliveries_;
    mutable std::mutex mutex_;
    std::vector<Event> events;
};

// With a start of 3, the six deliveries take the counter through 2 and 1 to 0 at the third. The
// event must see exactly three deliveries, and the other three must not cause a second one.
TEST(Downcounter, FiresOnceWhenTheCountReachesZero)
{
    CounterRig rig;
    rig.add("Three", "3");
    EventRecorder events(rig.recorder);
    rig.eventStream("Three").subscribe(events.subscription());
    for (int i = 0; i < 6; ++i)
        rig.source.pushNew(rig.types.valueSample(i), CallerId());
    rig.observed.pushNew(rig.types.statusSample(true), CallerId());
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 6; }));
    ASSERT_TRUE(rig.settle());
    auto const list = events.list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].original, 3u);
    EXPECT_EQ(list[0].current, 0u);
    EXPECT_EQ(list[0].deliveredBefore, 3u);
    // The recorder is declared after the rig and is destroyed first, so its delegate has to leave
    // the stream before that.
    rig.eventStream("Three").unsubscribe(events.subscription());
}

// The event belongs to the step from 1 to 0. A counter that starts at 0 never takes that step, and
// "current" also gives 0 here because no record is waiting when it is added.
TEST(Downcounter, ZeroAndCurrentOfAnEmptyStorageNeverFire)
{
    CounterRig rig;
    rig.add("Zero", "0");
    rig.add("Current", "current");
    EventRecorder zero(rig.recorder);
    EventRecorder current(rig.recorder);
    rig.eventStream("Zero").subscribe(zero.subscription());
    rig.eventStream("Current").subscribe(current.subscription());
    rig.observed.pushNew(rig.types.statusSample(true), CallerId());
    for (int i = 0; i < 3; ++i)
        rig.source.pushNew(rig.types.valueSample(i), CallerId());
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 3; }));
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(zero.list().empty());
    EXPECT_TRUE(current.list().empty());
    rig.eventStream("Zero").unsubscribe(zero.subscription());
    rig.eventStream("Current").unsubscribe(current.subscription());
}

TEST(Downcounter, CurrentStartsFromTheWaitingCountAndHistoryKeepsTheEvent)
{
    CounterRig rig;
    // The status has not been pushed yet, so these four records wait in the storage and "current"
    // starts from 4.
    for (int i = 0; i < 4; ++i)
        rig.source.pushNew(rig.types.valueSample(i), CallerId());
    rig.add("Waiting", "current", "HistoryStream");
    rig.add("Thousand", "1,000", "HistoryStream");
    rig.observed.pushNew(rig.types.statusSample(true), CallerId());
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 4; }));
    ASSERT_TRUE(rig.settle());
    // The cast to a reference throws if the stream is of another class, so it also checks that the
    // requested stream class was used. The history keeps the event, so nobody has to subscribe
    // before it fires.
    auto& history = dynamic_cast<arvolt::HistoryStream&>(rig.eventStream("Waiting"));
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.getLatest().GetUInt64(0, 0), 4u);
    EXPECT_EQ(history.getLatest().GetUInt64(1, 0), 0u);
    // "1,000" is read as one thousand. Four deliveries leave 996, so no event is due.
    EXPECT_TRUE(dynamic_cast<arvolt::HistoryStream&>(rig.eventStream("Thousand")).empty());
}

TEST(Downcounter, PushesBackToTheSourceDoNotCount)
{
    CounterRig rig;
    rig.add("Two", "2", "HistoryStream");
    auto& history = dynamic_cast<arvolt::HistoryStream&>(rig.eventStream("Two"));
    rig.observed.pushNew(rig.types.statusSample(true), CallerId());
    // Pushed back to the source (not counted), then delivered through the incoming queue (counted).
    rig.buffered->pushNew(rig.types.valueSample(1), CallerId());
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 1; }));
    ASSERT_TRUE(rig.settle());
    // The record has passed through the stream twice but brought the counter only from 2 to 1. Had
    // the push back counted too, the counter would be at 0 and the history would hold an event.
    EXPECT_TRUE(history.empty());
    rig.source.pushNew(rig.types.valueSample(2), CallerId());
    ASSERT_TRUE(waitUntil([&] { return !history.empty(); }));
    EXPECT_EQ(history.getLatest().GetUInt64(0, 0), 2u);
}

TEST(Downcounter, TwoCountersShareOneFanOutAndOneGroup)
{
    CounterRig rig;
    rig.add("A", "1", "HistoryStream");
    // The first counter puts a tee into the storage's empty hook, and the second must join that
    // same tee. Replacing it would cut off the first counter.
    auto* tee = dynamic_cast<arvolt::TeeBufferedStreamStats*>(rig.storage->stats());
    ASSERT_NE(tee, nullptr);
    EXPECT_EQ(tee->name(), "BufferedTeeStats");
    rig.add("B", "2", "HistoryStream");
    EXPECT_EQ(rig.storage->stats(), tee);
    rig.observed.pushNew(rig.types.statusSample(true), CallerId());
    rig.source.pushNew(rig.types.valueSample(1), CallerId());
    rig.source.pushNew(rig.types.valueSample(2), CallerId());
    // Counter A reaches zero at the first record and B at the second, so both histories fill only
    // if the tee passes each delivery to both counters.
    ASSERT_TRUE(waitUntil([&] {
        return !dynamic_cast<arvolt::HistoryStream&>(rig.eventStream("A")).empty() &&
               !dynamic_cast<arvolt::HistoryStream&>(rig.eventStream("B")).empty();
    }));
    EXPECT_EQ(rig.streams.GetGroup("Vault.Stats.Buffered").ListItems().size(), 2u);
}

TEST(Downcounter, ATakenNameIsRefusedBeforeAnythingIsInstalled)
{
    CounterRig rig;
    // Builds the group in advance, just where addDowncounter will look for it, so that the name is
    // already in use.
    auto* group = rig.members.FindOrCreateGroup("Stats")->FindOrCreateGroup("Buffered");
    group->add("Taken", new arvolt::IStream(rig.types.event));
    try {
        rig.add("Taken", "1");
        FAIL() << "no exception";
    } catch (std::invalid_argument const& e) {
        EXPECT_NE(std::string(e.what()).find("'Taken'"), std::string::npos);
    }
    // The hook is still empty, so the name is checked before the tee is installed and a refused
    // call leaves the storage as it was.
    EXPECT_EQ(rig.storage->stats(), nullptr);
    rig.add("Free", "1");
    EXPECT_THROW(rig.add("Free", "1"), std::invalid_argument);
}

TEST(Downcounter, AddDowncounterRefusals)
{
    CounterRig rig;
    rig.streams.add("Plain", new arvolt::HistoryStream(rig.types.value, 1));
    auto memoryStorage = std::make_shared<arvolt::MemoryStreamStorage>(rig.types.value, 0, rig.log.logger);
    // This stream gets its own name and storage but shares the rig's source, status and worker.
    // Only its storage differs in kind, so the refusal comes from the missing statistics support.
    rig.streams.add("Memory", new arvolt::BufferedStream(rig.log.logger, "Memory", rig.source, rig.observed,
                                                         rig.descriptor.get(), memoryStorage));
    rig.descriptor->addTask(&rig.streams.get<arvolt::BufferedStream>("Memory"));
    auto call = [&](std::string const& stream, std::string const& streamClass) {
        arvolt::addDowncounter(rig.log.logger, rig.streams, rig.types.repository, rig.members, "D", stream,
                               "1", streamClass);
    };
    // The stream exists but is a plain HistoryStream, so the cast to a buffered stream fails.
    EXPECT_THROW(call("Plain", ""), std::bad_cast);
    EXPECT_THROW(call("Missing", ""), std::exception);
    try {
        call("Memory", "");
        FAIL() << "no exception";
    } catch (std::logic_error const& e) {
        EXPECT_STREQ(e.what(), "Stats framework not implemented for `MemoryStreamStorage`");
    }
    try {
        // The class name is compared with case, so the lower-case spelling is refused.
        call("Buffered", "historystream");
        FAIL() << "no exception";
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ(e.what(), "`StreamClass` of `Downcounter` can be: `HistoryStream`, `IStream` or empty "
                               "-- defaults to `IStream`");
    }
}

TEST(Downcounter, FactoryParameters)
{
    CapturedLogger log("VaultFactory");
    TestTypes types;
    auto storage = std::make_shared<arvolt::MemoryStreamStorage>(types.value, 0, log.logger);
    // An argument can fail at two points. The stream class is checked in the constructor, while
    // the initial value is parsed only in create(), so "three" still gives a factory. The value is
    // compared only in rows where both steps succeed.
    struct Case
    {
        char const* initial;
        char const* streamClass;
        bool checkFails;
        bool createFails;
        unsigned long long value;
    };
    Case const cases[] = {
        {"3", "", false, false, 3},
        {"1,000", "IStream", false, false, 1000},
        {"0", "HistoryStream", false, false, 0},
        {"current", "", false, false, 0},
        {"3", "historystream", true, false, 0},
        {"3", "History", true, false, 0},
        {"3", " IStream", true, false, 0},
        {"", "", false, true, 0},
        {"three", "", false, true, 0},
        {"-3", "", false, true, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.initial) + "/" + c.streamClass);
        if (c.checkFails) {
            EXPECT_THROW(arvolt::NotifiedDowncounterFactory(log.logger, "D", c.initial, c.streamClass),
                         std::invalid_argument);
            continue;
        }
        arvolt::NotifiedDowncounterFactory factory(log.logger, "D", c.initial, c.streamClass);
        if (c.createFails) {
            // The caller owns what create() returns; the delete frees the counter should the
            // expected exception not come.
            EXPECT_THROW(delete factory.create(storage), Poco::SyntaxException);
            continue;
        }
        std::unique_ptr<arvolt::BufferedStreamStats> made(factory.create(storage));
        auto& counter = dynamic_cast<arvolt::NotifiedDowncounter&>(*made);
        EXPECT_EQ(counter.originalValue(), c.value);
        EXPECT_EQ(counter.currentValue(), c.value);
        EXPECT_EQ(counter.name(), "D");
    }
    // An empty weak pointer stands for a storage that has already gone. Only "current" has to ask
    // the storage for its count, so only this start value fails without one.
    std::weak_ptr<arvolt::StreamStorage> gone;
    arvolt::NotifiedDowncounterFactory current(log.logger, "D", "current", "");
    try {
        delete current.create(gone);
        FAIL() << "no exception";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "BufferedStreamStats cannot access StreamStorage");
    }
}

TEST(Downcounter, FactoryReadsTheElement)
{
    CapturedLogger log("VaultFactoryNode");
    std::istringstream xml(
        "<Downcounter Name=\"N\"><Initial>7</Initial><StreamClass>HistoryStream</StreamClass>"
        "</Downcounter>");
    arvolt::core::serialization::XmlArchive archive(xml);
    arvolt::NotifiedDowncounterFactory factory(log.logger, archive.GetRoot());
    // No storage is passed: a numeric start value does not need it.
    std::unique_ptr<arvolt::BufferedStreamStats> made(factory.create({}));
    EXPECT_EQ(made->name(), "N");
    EXPECT_EQ(dynamic_cast<arvolt::NotifiedDowncounter&>(*made).originalValue(), 7u);
}

TEST(Downcounter, AddingWhileTheWorkerSignals)
{
    CounterRig rig;
    rig.observed.pushNew(rig.types.statusSample(true), CallerId());
    std::atomic<bool> stop{false};
    // The pusher uses the rig and the stop flag by reference, so it is joined before either goes
    // out of scope.
    std::thread pusher([&] {
        int i = 0;
        while (!stop)
            rig.source.pushNew(rig.types.valueSample(i++), CallerId());
    });
    // The starts cycle through 0 to 4, so counters reach zero while others are still being added,
    // and odd ones use a HistoryStream.
    for (int i = 0; i < 50; ++i)
        rig.add("D" + std::to_string(i), std::to_string(i % 5), i % 2 ? "HistoryStream" : "");
    // Replacing the hook while it signals must not free it under the worker.
    for (int i = 0; i < 20; ++i)
        rig.storage->setStats(new arvolt::TeeBufferedStreamStats("Other"));
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() > 200; }));
    stop = true;
    pusher.join();
    // Checked only after the pusher has ended, because the queue could otherwise fill again. An
    // empty queue shows that the worker survived the changes of hook.
    ASSERT_TRUE(waitUntil([&] { return rig.storage->recordsCountIncoming() == 0; }));
}

} // namespace
} // namespace vault_test
