/*
 * Runs whole measurements through the scan converter against models of the capture device and the
 * EDM channels, and checks the chunks, states, log texts and threads that come out. A transfer is
 * initialised, a measurement then blocks the calling thread while it captures, a producer thread
 * turns the captured items into chunks on a queue, and a consumer thread takes them from there.
 * Several measurements may share one transfer, but after terminate, or once the producer has
 * failed, a new one must be initialised. Most tests use the fixture's measure(), while those about
 * overflow and aborts start their own threads.
 */
#include "FpgaBoard.h"
#include "ScanConverter.h"
#include "tavdevsim/CaptureDmaModel.h"
#include "tavdevsim/EdmBlockModel.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstring>
#include <string>

#include <thread>

using tavdevsim::CaptureDmaModel;
using testsupport::thrownText;
using testsupport::waitUntil;
using tgx::Edm;
using tgx::EdmScan;
using Content = CaptureDmaModel::Content;

namespace {

constexpr std::uint64_t c_channel1 = 0xFF21C040;

// The front ends' rates are for the board's own code. ThreadSanitizer makes every memory access of the
// conversion many times slower (the mixed run keeps up with 0.6 M items/s, not 2.8 M, on a loaded host),
// so an instrumented build checks the same run at a twentieth of them.
#ifdef __SANITIZE_THREAD__
constexpr double c_rateShare = 0.05;
#else
constexpr double c_rateShare = 1.0;
#endif

// Takes every chunk the scan hands out until stopped; may be held back.
class Consumer
{
public:
    explicit Consumer(EdmScan& scan) : m_scan(scan), m_thread([this] { run(); }) {}
    // The thread uses the scan by reference, so a Consumer must be gone before its scan is.
    ~Consumer() { stop(); }
    // May be called more than once: measure() stops the consumer itself and the destructor does so
    // again, when the thread is no longer joinable. The flag is looked at between two waits, so
    // the join depends on waitForData returning even when no chunk comes.
    void stop()
    {
        m_done.store(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    // Hands out a copy made under the lock, since the thread may still be appending.
    std::vector<std::pair<EdmScan::DataType, std::size_t>> chunks()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_chunks;
    }
    std::size_t bytes(EdmScan::DataType type)
    {
        std::size_t total = 0;
        for (const auto& [kind, size] : chunks()) {
            total += kind == type ? size : 0;
        }
        return total;
    }

private:
    void run()
    {
        while (!m_done.load()) {
            const auto element = m_scan.waitForData();
            if (!element.second) {
                std::this_thread::yield();
                continue;
            }
            // The lock covers the append and not the wait above, otherwise chunks() would block
            // for as long as no data came.
            std::lock_guard<std::mutex> hold(m_mutex);
            m_chunks.emplace_back(element.first, element.second->size());
        }
    }
    EdmScan& m_scan;
    std::mutex m_mutex;
    std::vector<std::pair<EdmScan::DataType, std::size_t>> m_chunks;
    std::atomic<bool> m_done{false};
    // Declared last, so that the mutex, the list and the flag exist before the thread that uses
    // them starts.
    std::thread m_thread;
};

struct Acquisition : testing::Test, FpgaBoard
{
    // All members, the scan included, are constructed before this body runs, so the models can be
    // put on the board here.
    Acquisition()
    {
        board.addCharDevice("/dev/rangedma0", capture);
        board.addMemoryWindow(tavdevsim::EdmBlockModel::c_page, 0x100, channels);
    }
    void stream(Content content, bool testPattern = false)
    {
        // Starting from a fresh Stream sets everything else back to its default, including a test
        // pattern chosen earlier.
        CaptureDmaModel::Stream s;
        s.content = content;
        s.testPattern = testPattern;
        capture->setStream(s);
    }
    // Measures on this thread while a consumer takes the chunks; the chunks once all are taken.
    std::vector<std::pair<EdmScan::DataType, std::size_t>> measure(int count, Edm::NimbraChannel channel,
                                                                   Edm::DataMode mode, bool* ok = nullptr)
    {
        // The consumer has to run first, because startMeasure returns only when the measurement is
        // over.
        Consumer consumer(scan);
        const bool result = scan.startMeasure(count, channel, mode);
        if (ok) {
            *ok = result;
        }
        // An empty queue does not yet mean that the last chunk has been recorded, as the consumer
        // may have taken it a moment ago. Stopping joins the thread, which finishes that append,
        // so the list is complete when it is copied.
        EXPECT_TRUE(waitUntil([&] { return !scan.hasData(); }));
        consumer.stop();
        return consumer.chunks();
    }

    // The comma expression is there for its side effect. Members are initialised in the order they
    // are declared, so the ports leave reset before the scan below is constructed.
    bool portsOutOfReset = (setWord(0xFFC25080, 0x3FFF), true);
    std::shared_ptr<CaptureDmaModel> capture = std::make_shared<CaptureDmaModel>();
    std::shared_ptr<tavdevsim::EdmBlockModel> channels = std::make_shared<tavdevsim::EdmBlockModel>();
    ScanConverter scan{logger};
};

using Chunks = std::vector<std::pair<EdmScan::DataType, std::size_t>>;

} // namespace

TEST_F(Acquisition, EachDataModeDeliversItsChunks)
{
    struct Case
    {
        const char* name;
        Content content;
        Edm::NimbraChannel channel;
        Edm::DataMode mode;
        Chunks chunks;
    };
    // Ten measurements are 13 items each when raw, 14 when mixed and 1 for distance. A raw
    // measurement becomes a record of 24 bytes, hence 240. Distance records take 6 bytes and a
    // time record leads them, so 11 of them make 66.
    const Case cases[] = {
        {"raw, 130 items", Content::Raw, Edm::NimbraBoth, Edm::RawOnly, {{EdmScan::DataRaw, 240}}},
        {"mixed, 140 items",
         Content::Mixed,
         Edm::NimbraBoth,
         Edm::RawAndDistance,
         {{EdmScan::DataDistance, 66}, {EdmScan::DataRaw, 240}}},
        {"distance, 11 items",
         Content::Distance,
         Edm::Nimbra1,
         Edm::DistanceOnly,
         {{EdmScan::DataDistance, 66}}},
    };
    // One transfer serves all three cases, so each of them also shows that the measurement before
    // left nothing behind.
    ASSERT_TRUE(scan.initTransfer(false));
    scan.setDoConsistencyCheck(true, true);
    EXPECT_EQ(scan.getRunState(), EdmScan::Initialized);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stream(c.content);
        bool ok = false;
        EXPECT_EQ(measure(10, c.channel, c.mode, &ok), c.chunks);
        EXPECT_TRUE(ok);
        EXPECT_EQ(scan.getRunState(), EdmScan::Finished);
        EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_NONE);
        EXPECT_FALSE(scan.isMeasuring());
    }
    // The producer runs first-in-first-out on CPU 0; the capture thread moved to CPU 1.
    const auto producer = threadsNamed("EdmDataProducer");
    // Must be fatal on failure, since the checks below index the first entry.
    ASSERT_EQ(producer.size(), 1u);
    EXPECT_EQ(sched_getscheduler(producer[0]), SCHED_FIFO);
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(producer[0], sizeof cpus, &cpus), 0);
    EXPECT_TRUE(CPU_ISSET(0, &cpus));
    EXPECT_EQ(CPU_COUNT(&cpus), 1);
    // Pid 0 means the calling thread, and that is the capture thread because measure() runs
    // startMeasure on it.
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    EXPECT_TRUE(CPU_ISSET(1, &cpus));
    EXPECT_EQ(CPU_COUNT(&cpus), 1);
    EXPECT_TRUE(scan.terminate());
    // A joined thread's entry under /proc can outlive the join by a moment.
    EXPECT_TRUE(waitUntil([] { return threadsNamed("EdmDataProducer").empty(); }));
}

TEST_F(Acquisition, AStreamFromTheRegistersIsTheDataModeAskedFor)
{
    // Set to another content, the model follows what the measurement enables in the EDM registers.
    struct Case
    {
        const char* name;
        Edm::NimbraChannel channel;
        Edm::DataMode mode;
        Chunks chunks;
    };
    const Case cases[] = {
        {"raw", Edm::NimbraBoth, Edm::RawOnly, {{EdmScan::DataRaw, 240}}},
        {"mixed",
         Edm::NimbraBoth,
         Edm::RawAndDistance,
         {{EdmScan::DataDistance, 66}, {EdmScan::DataRaw, 240}}},
        {"distance", Edm::Nimbra1, Edm::DistanceOnly, {{EdmScan::DataDistance, 66}}},
    };
    capture->setStreamFromRegisters(true);
    ASSERT_TRUE(scan.initTransfer(false));
    scan.setDoConsistencyCheck(true, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The configured content differs from the one asked for in every case, so a model that
        // ignored the registers would fail the chunk comparison.
        stream(c.mode == Edm::DistanceOnly ? Content::Raw : Content::Distance);
        bool ok = false;
        EXPECT_EQ(measure(10, c.channel, c.mode, &ok), c.chunks);
        EXPECT_TRUE(ok);
        EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_NONE);
    }
    // The FPGA's test pattern once the measurement turns test mode on; it passes the test-mode check.
    EXPECT_TRUE(scan.terminate());
    // The test pattern is not requested from the model here. It has to come from the test mode
    // that initTransfer(true) leads to.
    stream(Content::Distance);
    ASSERT_TRUE(scan.initTransfer(true));
    scan.setDoConsistencyCheck(true, true);
    bool ok = false;
    EXPECT_EQ(measure(10, Edm::NimbraBoth, Edm::RawOnly, &ok), (Chunks{{EdmScan::DataRaw, 240}}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_NONE);
    EXPECT_TRUE(scan.terminate());
}

TEST_F(Acquisition, TwentyThousandItemsComeAsTwoFullBuffersAndOnePart)
{
    stream(Content::Distance);
    ASSERT_TRUE(scan.initTransfer(false));
    // 19999 measurements and their leading time record: 20000 items, pieces of 8192, 8192 and 3616,
    // the later two opened by a time record.
    EXPECT_EQ(measure(19999, Edm::Nimbra1, Edm::DistanceOnly), (Chunks{{EdmScan::DataDistance, 8192 * 6},
                                                                       {EdmScan::DataDistance, 8193 * 6},
                                                                       {EdmScan::DataDistance, 3617 * 6}}));
    // Buffers 0, 1 and 2 of the run, in the order the driver handed them out.
    const auto filled = capture->filledAddresses();
    // The driver may hand out more buffers than the run needs, so the first three are compared.
    // They lie 0x10000 apart, which is 8192 items of 8 bytes.
    ASSERT_GE(filled.size(), 3u);
    const std::uint32_t base = CaptureDmaModel::c_dmaBase;
    EXPECT_EQ(std::vector<std::uint32_t>(filled.begin(), filled.begin() + 3),
              (std::vector<std::uint32_t>{base, base + 0x10000, base + 0x20000}));
    EXPECT_TRUE(capture->allocatedAddresses().empty()) << "the capture device is closed after the run";
}

TEST_F(Acquisition, AConsumerThatStopsTakingOverflowsTheQueueAt500)
{
    stream(Content::Distance);
    ASSERT_TRUE(scan.initTransfer(false));
    // Preset to the opposite of what is expected, so that the check further down cannot pass on a
    // value that was never assigned.
    bool ok = true;
    // A count of 0 measures until something stops it. With no consumer on the queue, that is the
    // producer's own size limit.
    std::string out = logged([&] { ok = scan.startMeasure(0, Edm::Nimbra1, Edm::DistanceOnly); });
    EXPECT_NE(out.find("Exception occurred in data producer: Failed assertion 'm_dataQueue.size() < "
                       "MAX_DATA_QUEUE_SIZE' Data queue size reached its maximum, abort the measurement"),
              std::string::npos)
        << out.substr(0, 3000);
    EXPECT_NE(out.find("dataProducer ended after exceptions happend"), std::string::npos);
    EXPECT_FALSE(ok) << "a measurement whose producer failed has failed";
    EXPECT_EQ(scan.getRunState(), EdmScan::Failed);
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_GENERAL);
    EXPECT_FALSE(scan.hasData()) << "no consumer can take an aborted measurement's chunks: they are dropped";
    // This call runs on the test's only thread, so it would hang the test if waitForData blocked
    // after the abort.
    const auto element = scan.waitForData();
    EXPECT_EQ(element.first, EdmScan::DataError) << "aborted: the empty pair at once";
    EXPECT_FALSE(element.second);

    // The same transfer has no producer left: the next measurement fails instead of ending with no chunk.
    out = logged([&] { ok = scan.startMeasure(10, Edm::Nimbra1, Edm::DistanceOnly); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(scan.getRunState(), EdmScan::Failed);
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_GENERAL);
    EXPECT_FALSE(scan.hasData());
    EXPECT_NE(out.find("The data producer ended after an exception, no measure possible"), std::string::npos)
        << out.substr(0, 3000);
    EXPECT_TRUE(scan.terminate()) << "the producer had ended";
    EXPECT_EQ(scan.getRunState(), EdmScan::Terminating);

    // A new transfer starts a new producer and measures again.
    ASSERT_TRUE(scan.initTransfer(false));
    // Three chunks, as for the same count in the test above, show that nothing of the failed run
    // is left in the queue.
    EXPECT_EQ(measure(19999, Edm::Nimbra1, Edm::DistanceOnly).size(), 3u);
    EXPECT_EQ(scan.getRunState(), EdmScan::Finished);
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_NONE);
    EXPECT_TRUE(scan.terminate());
}

TEST_F(Acquisition, NoChunkOfAnAbortedCycleReachesTheNextCyclesConsumer)
{
    // Cycles as the test program runs them: a transfer each, its consumer started before the measurement.
    // Every other one is aborted while chunks wait that its consumer has not taken.
    constexpr int c_cycles = 300;
    constexpr int c_measurements = 1000;
    stream(Content::Raw);
    capture->setItemsPerSecond(2e6);
    // The records carry 32 bits of the time, so the expected start is cut to the same width.
    const std::uint32_t firstTime = static_cast<std::uint32_t>(CaptureDmaModel::Stream{}.firstTime);
    const std::uint32_t step = CaptureDmaModel::Stream{}.ticksPerMeasurement;
    for (int cycle = 0; cycle < c_cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // Even cycles are aborted, so each full measurement directly follows an aborted one whose
        // leftovers it could receive.
        const bool aborted = cycle % 2 == 0;
        ASSERT_TRUE(scan.initTransfer(false));
        EXPECT_FALSE(scan.hasData()) << "a chunk of an earlier cycle waits for this cycle's consumer";
        // The records this cycle's consumer took, and whether their time stamps ran on from the first.
        std::size_t records = 0;
        bool inOrder = true;
        std::thread consumer([&] {
            // Taking nothing is what leaves chunks in the queue at the moment of the abort.
            if (aborted) {
                return;
            }
            while (records < static_cast<std::size_t>(c_measurements)) {
                const auto element = scan.waitForData();
                if (!element.second) {
                    // An empty pair alone is no reason to stop. The loop gives up when no
                    // measurement is running and nothing is queued, so a short run ends in a
                    // failed count and not in a hang.
                    if (!scan.isMeasuring() && !scan.hasData()) {
                        break;
                    }
                    continue;
                }
                // The count runs on across chunks, so record n must carry firstTime + n * step,
                // with unsigned wrap-around. The time stamp sits at byte 18 of the 24 and is not
                // aligned, therefore it is copied out.
                for (std::size_t at = 0; at + 24 <= element.second->size(); at += 24, ++records) {
                    std::uint32_t time;
                    std::memcpy(&time, element.second->data() + at + 18, 4);
                    inOrder = inOrder && time == firstTime + static_cast<std::uint32_t>(records) * step;
                }
            }
        });
        std::thread aborter;
        if (aborted) {
            aborter = std::thread([&] {
                // Waiting for a queued chunk makes sure that the abort has something to drop.
                EXPECT_TRUE(waitUntil([&] { return scan.hasData(); }));
                scan.abortMeasure();
            });
        }
        const bool ok = scan.startMeasure(aborted ? 0 : c_measurements, Edm::NimbraBoth, Edm::RawOnly);
        if (aborter.joinable()) {
            aborter.join();
        }
        // The consumer writes records and inOrder without a lock, so they may be read only after
        // this join.
        consumer.join();
        EXPECT_TRUE(ok);
        if (aborted) {
            EXPECT_EQ(scan.getRunState(), EdmScan::FinishedAfterAbort);
            EXPECT_FALSE(scan.hasData()) << "the chunks its consumer can no longer take are dropped";
        } else {
            EXPECT_EQ(scan.getRunState(), EdmScan::Finished);
            EXPECT_EQ(records, static_cast<std::size_t>(c_measurements));
            EXPECT_TRUE(inOrder) << "records of another measurement among this one's";
            EXPECT_FALSE(scan.hasData()) << "more than this measurement's records";
        }
        EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_NONE);
        ASSERT_TRUE(scan.terminate());
        // A failed EXPECT does not leave the loop, and without this break one fault could be
        // reported again in each of the remaining cycles.
        if (HasFailure()) {
            break;
        }
    }
}

TEST_F(Acquisition, TerminateInEachState)
{
    EXPECT_FALSE(scan.terminate()) << "never initialised";
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_GENERAL);
    EXPECT_FALSE(scan.startMeasure(10, Edm::Nimbra1, Edm::DistanceOnly));
    EXPECT_EQ(scan.getRunState(), EdmScan::Failed);
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_GENERAL);

    ASSERT_TRUE(scan.initTransfer(false));
    EXPECT_TRUE(scan.isInitialized());
    // The refused second call leaves the first transfer in place: the error state changes, yet the
    // terminate that follows succeeds and resets it.
    std::string out = logged([&] { EXPECT_FALSE(scan.initTransfer(false)); });
    EXPECT_NE(out.find("Exception occurred during edm initialization: Failed assertion 'not (m_initialized)' "
                       "EdmScan is already initialized @[src/lib/edm/EdmScan:182]"),
              std::string::npos)
        << out;
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_TRANSFER_INIT);
    EXPECT_TRUE(scan.terminate()) << "initialised";
    EXPECT_EQ(scan.getRunState(), EdmScan::Terminating);
    EXPECT_FALSE(scan.isInitialized());
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_NONE);

    stream(Content::Raw);
    ASSERT_TRUE(scan.initTransfer(false));
    measure(5, Edm::NimbraBoth, Edm::RawOnly);
    EXPECT_EQ(scan.getRunState(), EdmScan::Finished);
    EXPECT_TRUE(scan.terminate()) << "finished";

    // Until stopped, then aborted by the consumer's side.
    capture->setItemsPerSecond(2e6);
    ASSERT_TRUE(scan.initTransfer(false));
    {
        Consumer consumer(scan);
        std::thread aborter([&] {
            // Three chunks taken prove that the measurement is well under way when it is aborted.
            waitUntil([&] { return consumer.chunks().size() >= 3; });
            scan.abortMeasure();
        });
        EXPECT_TRUE(scan.startMeasure(0, Edm::NimbraBoth, Edm::RawOnly));
        // The aborter refers to the consumer, which is destroyed at the end of this block, so it
        // must be joined first.
        aborter.join();
    }
    EXPECT_EQ(scan.getRunState(), EdmScan::FinishedAfterAbort);
    EXPECT_EQ(scan.waitForData().second, nullptr) << "the abort flag stays until terminate";
    EXPECT_TRUE(scan.terminate()) << "finished after an abort";
    EXPECT_FALSE(scan.terminate()) << "terminated";
}

TEST_F(Acquisition, AFrameErrorIsCountedOnceAndReportedAtTheRunsEnd)
{
    stream(Content::Distance);
    ASSERT_TRUE(scan.initTransfer(false));
    channels->inject(1, Edm::FRAME_ERROR);
    // The budget is the number of buffers the model may still deliver: 0 gives none, and -1 lifts
    // the limit. One buffer meets the injected error, and the others are held back until the
    // channel has been reset.
    capture->setBudget(1);
    std::thread release([&] {
        // After the first buffer the capture reset the channel and cleared its status.
        waitUntil([&] { return channels->clears(1) == 1 && channels->status(1) == 0; });
        // Reached even if the wait above gives up, so the measurement gets its buffers and the
        // test ends with failed checks.
        capture->setBudget(-1);
    });
    std::string out;
    Chunks chunks;
    out = logged([&] { chunks = measure(19999, Edm::NimbraBoth, Edm::DistanceOnly); });
    release.join();
    EXPECT_EQ(chunks.size(), 3u);
    EXPECT_EQ(channels->clears(1), 1u) << "counted and cleared once";
    EXPECT_EQ(channels->clears(2), 0u);
    EXPECT_EQ(word(c_channel1) & 1u, 1u) << "the channels were reset";
    EXPECT_NE(
        out.find("\"C\":\"ERROR\", \"S\":\"edmfpgatest\", \"F\":\"doScan\", \"M\":\"Front end 1 lost data in "
                 "this run: 1 frame errors, 0 FIFO overflows\""),
        std::string::npos)
        << out.substr(0, 2000);
    EXPECT_EQ(out.find("Front end 2 lost data"), std::string::npos);
    EXPECT_EQ(scan.getRunState(), EdmScan::Finished) << "the run state as before";
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_NONE);

    // A second run on the same transfer must not repeat the message, which would happen if the
    // counts were carried over.
    out = logged([&] { measure(100, Edm::NimbraBoth, Edm::DistanceOnly); });
    EXPECT_EQ(out.find("lost data"), std::string::npos) << "counted per run";
}

TEST_F(Acquisition, NoBufferWithinFiveSecondsIsTheCaptureTimeout)
{
    stream(Content::Distance);
    // With no buffer at all the capture waits its full five seconds, and so does this test.
    // startMeasure still returns true, so the timeout has to be read from the error state.
    capture->setBudget(0);
    ASSERT_TRUE(scan.initTransfer(false));
    bool ok = false;
    const std::string out = logged([&] { measure(10, Edm::Nimbra1, Edm::DistanceOnly, &ok); });
    EXPECT_TRUE(ok);
    EXPECT_NE(out.find("No data within 5 seconds"), std::string::npos);
    EXPECT_NE(out.find("Exception occurred during capturing: capture failed, got timeout "
                       "@[src/lib/edm/EdmScan:375]"),
              std::string::npos);
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_CAPTURE_TIMEOUT);
    EXPECT_EQ(scan.getRunState(), EdmScan::Measuring) << "a capture failure leaves the run state";
    EXPECT_TRUE(scan.terminate()) << "from the run state a capture failure left";
    EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_NONE);
}

TEST_F(Acquisition, TheTestPatternPassesItsCheckInTestMode)
{
    // The pattern and the test mode belong together: the model sends it, and initTransfer(true)
    // selects the check that expects it.
    stream(Content::Raw, true);
    ASSERT_TRUE(scan.initTransfer(true));
    scan.setDoConsistencyCheck(true, true);
    bool ok = false;
    const auto chunks = measure(2000, Edm::NimbraBoth, Edm::RawOnly, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(scan.getRunState(), EdmScan::Finished);
    std::size_t records = 0;
    for (const auto& [type, size] : chunks) {
        // How the records are spread over chunks is left open, so they are counted by size, 24
        // bytes each.
        records += type == EdmScan::DataRaw ? size / 24 : 0;
    }
    EXPECT_EQ(records, 2000u);
    EXPECT_EQ(word(c_channel1) & 2u, 0u) << "test mode is off again";
}

TEST_F(Acquisition, AtTheFrontEndRatesAConsumerThatKeepsUpSeesNoOverflow)
{
    struct Case
    {
        const char* name;
        Content content;
        Edm::DataMode mode;
        double itemsPerSecond; // two front ends at 400 kS/s each
        int measurements;
    };
    // A raw measurement is 13 items and a mixed one 14, which gives 10.4 and 11.2 million items a
    // second. At the full rate 400000 measurements last half a second, at a twentieth of it ten
    // seconds.
    const Case cases[] = {
        {"raw", Content::Raw, Edm::RawOnly, 800000.0 * 13, 400000},
        {"mixed", Content::Mixed, Edm::RawAndDistance, 800000.0 * 14, 400000},
    };
    ASSERT_TRUE(scan.initTransfer(false));
    scan.setDoConsistencyCheck(true, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stream(c.content);
        capture->setItemsPerSecond(c.itemsPerSecond * c_rateShare);
        std::atomic<bool> running{true};
        std::size_t peakQueue = 0;
        unsigned peakRing = 0;
        std::thread sampler([&] {
            while (running.load()) {
                // Sampling every half millisecond can miss a short peak, so the values are lower
                // bounds. They are plain variables, read only after the sampler has been joined.
                peakQueue = std::max(peakQueue, scan.queueDepth());
                peakRing = std::max(peakRing, scan.ringFill());
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        // Bounded in time: a run that has not ended after a minute is aborted and fails below.
        std::atomic<bool> ended{false};
        std::thread watchdog([&] {
            if (!waitUntil([&] { return ended.load(); }, std::chrono::seconds(60))) {
                scan.abortMeasure();
            }
        });
        bool ok = false;
        const auto chunks = measure(c.measurements, Edm::NimbraBoth, c.mode, &ok);
        // Must be set before the join, otherwise the watchdog would sit out its minute and then
        // abort.
        ended.store(true);
        watchdog.join();
        running.store(false);
        sampler.join();
        EXPECT_TRUE(ok);
        EXPECT_EQ(scan.getRunState(), EdmScan::Finished);
        EXPECT_EQ(scan.getErrorState(), EdmScan::ERR_NONE);
        std::size_t records = 0;
        for (const auto& [type, size] : chunks) {
            // A mixed run also yields distance chunks, which are left out because each measurement
            // has exactly one raw record.
            records += type == EdmScan::DataRaw ? size / 24 : 0;
        }
        EXPECT_EQ(records, static_cast<std::size_t>(c.measurements));
        std::printf("%s at %.1f M items/s: %zu chunks, peak queue depth %zu, peak ring fill %u bytes\n",
                    c.name, c.itemsPerSecond * c_rateShare / 1e6, chunks.size(), peakQueue, peakRing);
        RecordProperty(std::string(c.name) + "_peak_queue", static_cast<int>(peakQueue));
        RecordProperty(std::string(c.name) + "_peak_ring", static_cast<int>(peakRing));
        EXPECT_LT(peakQueue, EdmScan::MAX_DATA_QUEUE_SIZE);
    }
    EXPECT_TRUE(scan.terminate());
}
