/*
 * Runs the encoder's driver functions and the ZirkScan class on top of them against a simulated
 * board. A test puts register values or data blocks into the model, calls the driver or a scan,
 * and compares the registers, callbacks, log records, threads and descriptors that result. Board
 * and driver state are shared by the whole program, so the fixture sets the main registers back
 * before each test, and running counters are compared with a value taken beforehand.
 */
#include "edm/ZirkScan.h"
#include "edm/zirk.h"

#include "i2c/SystemI2C.h"
#include "tavdevsim/SimBoard.h"
#include "tavdevsim/ZirkEncoderModel.h"
#include "tavrinolog/TavrinoLogger.h"
#include "testsupport/Wait.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using Model = tavdevsim::ZirkEncoderModel;

namespace {

// The control word: bits 0 and 5 are set to start the trigger, and bit 5 alone is cleared to stop
// it.
constexpr std::uint64_t c_triggerControl = Model::c_triggerBase;
// The driver reads bit 0 as "reset complete" and bit 1 as "full".
constexpr std::uint64_t c_fifoStatus = Model::c_fifoBase + 0x10;
constexpr std::uint64_t c_fifoControl = Model::c_fifoBase + 0x18;

// The driver opens "/dev/mem" once per process, so one board lasts as long as the test program.
struct Rig : testing::Environment
{
    void SetUp() override
    {
        board = std::make_unique<tavdevsim::SimBoard>();
        scope = std::make_unique<tgx::devio::BackendScope>(*board);
        model = Model::addTo(*board);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the model and the scope both refer to the
        // board, so the board goes last.
        model.reset();
        scope.reset();
        board.reset();
    }
    std::unique_ptr<tavdevsim::SimBoard> board;
    std::unique_ptr<tgx::devio::BackendScope> scope;
    std::shared_ptr<Model> model;
};

// Registered during static initialisation, so SetUp runs before the first test. GoogleTest owns
// and deletes the object; this pointer only borrows it.
Rig* const g_rig = static_cast<Rig*>(testing::AddGlobalTestEnvironment(new Rig));

// Counts the process's threads by the name the kernel holds for them. A thread that ends between
// the listing and the opening of its file is simply not counted.
int countThreads(const std::string& name)
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        if (std::getline(comm, text) && text == name) {
            ++count;
        }
    }
    closedir(tasks);
    return count;
}

// Descriptors of the process open on a pty (the UIO device of the board is one).
int countPtyDescriptors()
{
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds)) {
        // readlink writes no terminator. The zeroed buffer and the byte held back keep the text
        // terminated.
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "/dev/pts/", 9) == 0) {
            ++count;
        }
    }
    closedir(fds);
    return count;
}

// Gives each test a known starting state: no blocks queued, FIFO not full, trigger control
// cleared.
struct Encoder : testing::Test
{
    Encoder()
    {
        model().clearBlocks();
        model().setFull(false);
        // With bit 0 set, zirk_fifo_reset finds its reset complete at the first poll.
        model().setWord(c_fifoStatus, 1);
        model().setWord(c_triggerControl, 0);
    }
    static Model& model() { return *g_rig->model; }
    // Ends a capture that the test must have started with CaptureStdout. Pending records are
    // written out first, or they would be missing from the text.
    std::string logged()
    {
        logger.processPendingMessages();
        return testing::internal::GetCapturedStdout();
    }
    tgx::TavrinoLogger logger{"zirktest"};
};

// One FIFO entry as zirk_fifo_read lays it out: data word 0, then data word 1.
struct Block
{
    std::uint32_t timeStamp;
    std::uint32_t angle;
};

// The entries of each block a collection handed out, checked to be 64 copies of one entry.
struct Collected
{
    std::vector<Block> blocks;
    std::vector<unsigned> sizes;
    tgx::ZirkScan::OnData callback()
    {
        // The callback holds a pointer to this object, which must therefore outlive the
        // collection.
        return [this](const void* data, unsigned size) {
            sizes.push_back(size);
            const auto* words = static_cast<const std::uint32_t*>(data);
            blocks.push_back({words[0], words[1]});
            // A 512-byte block has 128 words, so i runs over 0, 2, ... 126 and covers 64 entries.
            for (unsigned i = 0; i + 1 < size / 4; i += 2) {
                EXPECT_EQ(words[i], words[0]);
                EXPECT_EQ(words[i + 1], words[1]);
            }
        };
    }
};

// Collects the output of capturePrint, which is passed as a plain function pointer and so can
// carry no state of its own.
std::string g_printed;

int capturePrint(const char* format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    g_printed += line;
    return n;
}

} // namespace

// Walks through the driver functions one by one, each checked by the register it changes or reads.
TEST_F(Encoder, InitSetsUpTheAdapterAndTheDriverFunctionsReachTheirRegisters)
{
    // Bit 0 is set beforehand to show that init adds its bits to the word instead of overwriting
    // it.
    model().setWord(Model::c_ad7276Base, 0x1);
    model().setWord(Model::c_calibrationBase + 0x04, 0xAB000000);
    ASSERT_EQ(zirk_init("/dev/uio1"), 0);
    EXPECT_EQ(model().word(Model::c_calibrationBase), 700u);
    EXPECT_EQ(model().word(Model::c_calibrationBase + 0x20), 700u);
    EXPECT_EQ(model().word(Model::c_ad7276Base), 0x7u) << "bits 2 and 1 set, bit 0 kept";
    zirk_testmode(0);
    EXPECT_EQ(model().word(Model::c_ad7276Base), 0x6u);
    zirk_testmode(1);
    EXPECT_EQ(model().word(Model::c_ad7276Base), 0x7u);

    const unsigned disables = model().disables();
    EXPECT_EQ(zirk_irq_disable(), 0);
    // The disable travels as a write to the UIO device and the model counts it on its own side, so
    // the count may follow the call a little later.
    EXPECT_TRUE(testsupport::waitUntil([&] { return model().disables() == disables + 1; }));
    zirk_close();
    EXPECT_EQ(zirk_irq_enable(), 0) << "no descriptor open: the register alone";
    EXPECT_EQ(model().word(Model::c_fifoBase), 1u);
    EXPECT_EQ(zirk_irq_disable(), 0);
    EXPECT_EQ(zirk_irq_wait(), -1);

    // An increment is 20 ns, rounded to the nearest: 30 ns is 1.5 and becomes 2, 29 ns is 1.45 and
    // becomes 1.
    EXPECT_EQ(zirk_pw_ns_to_increment(30), 2u);
    EXPECT_EQ(zirk_pw_ns_to_increment(29), 1u);
    // 200 is capped at 127 (0x7F) in the low half; 5 goes to the high half.
    zirk_pw_set(200, 5);
    EXPECT_EQ(model().word(Model::c_flashBase), 0x0005007Fu);

    // The control word is shared with the other drivers of the timer block: only its own bits change.
    model().setWord(c_triggerControl, 0x100);
    model().setTimeStamp(0x123456789ull);
    // The time stamp is joined from the high word 0x1 and the low word 0x23456789. The start adds
    // 0x21 to the 0x100 already there.
    EXPECT_EQ(zirk_trigger_enable(), 0x123456789ull);
    EXPECT_EQ(model().word(c_triggerControl), 0x121u);
    // Only bit 5 is cleared: 0x121 becomes 0x101.
    zirk_trigger_disable();
    EXPECT_EQ(model().word(c_triggerControl), 0x101u);

    EXPECT_EQ(zirk_fifo_reset(), 0);
    EXPECT_EQ(model().word(c_fifoControl) & 1u, 1u);
    // With bit 0 of the status held at 0 the driver uses up its polls and gives -1.
    model().setWord(c_fifoStatus, 0);
    EXPECT_EQ(zirk_fifo_reset(), -1) << "the reset never completes";
    EXPECT_EQ(zirk_fifo_full(), 0u);
    model().setFull(true);
    EXPECT_NE(zirk_fifo_full(), 0u);

    model().setWord(Model::c_adapterBase + 0x0C, 0xCAFE);
    EXPECT_EQ(zirk_enc_angle(), 0xCAFEu);
    model().setWord(Model::c_adapterBase + 0x10, 3);
    g_printed.clear();
    zirk_print_adapter_regs(capturePrint);
    EXPECT_EQ(g_printed, "zirk_adapter_regs->ctrl 0x0\nzirk_adapter_regs->status 0x0\n"
                         "zirk_adapter_regs->enc_angle 0xcafe\nzirk_adapter_regs->enc_angle_status 0x3\n");
}

TEST_F(Encoder, CalibrationFillsBothChannelsAndTheFlashWidths)
{
    ASSERT_EQ(zirk_init("/dev/uio1"), 0);
    // Two channel records of 260 words: four single values, then a table of 256.
    std::vector<unsigned> rec(520);
    for (unsigned c = 0; c < 2; ++c) {
        unsigned* r = rec.data() + 260 * c;
        r[0] = 1000 + c;
        r[1] = 0x00ABCDEF - c;
        r[2] = 2000 + c;
        // 100 ns are 5 increments; 5000 ns would be 250, above the limit of 127.
        r[3] = c == 0 ? 100 : 5000; // 5 and, capped, 127 increments
        for (unsigned i = 0; i < 256; ++i) {
            r[4 + i] = c * 1000 + i;
        }
    }
    // The top bytes 0x11 and 0x22 must survive, while the low 24 bits are replaced by the record:
    // 0x22FFFFFF becomes 0x22ABCDEE.
    model().setWord(Model::c_calibrationBase + 0x04, 0x11000000);
    model().setWord(Model::c_calibrationBase + 0x24, 0x22FFFFFF);
    EXPECT_EQ(zirk_set_calibration(rec.data()), 0);
    EXPECT_EQ(model().word(Model::c_calibrationBase + 0x00), 1000u);
    EXPECT_EQ(model().word(Model::c_calibrationBase + 0x04), 0x11ABCDEFu);
    EXPECT_EQ(model().word(Model::c_calibrationBase + 0x08), 322122u);
    EXPECT_EQ(model().word(Model::c_calibrationBase + 0x0C), 2000u);
    EXPECT_EQ(model().word(Model::c_calibrationBase + 0x20), 1001u);
    EXPECT_EQ(model().word(Model::c_calibrationBase + 0x24), 0x22ABCDEEu);
    EXPECT_EQ(model().word(Model::c_calibrationBase + 0x28), 322122u);
    EXPECT_EQ(model().word(Model::c_calibrationBase + 0x2C), 2001u);
    EXPECT_EQ(model().word(Model::c_flashBase), (127u << 16) | 5u);
    EXPECT_EQ(model().word(Model::c_tableBase), 0u);
    EXPECT_EQ(model().word(Model::c_tableBase + 255 * 4), 255u);
    // The second channel's table follows directly after the first one's 256 words.
    EXPECT_EQ(model().word(Model::c_tableBase + 256 * 4), 1000u);
    EXPECT_EQ(model().word(Model::c_tableBase + 511 * 4), 1255u);
}

TEST_F(Encoder, PixelReadCopiesAtMostTheWindowAndFailsWhileBusy)
{
    ASSERT_EQ(zirk_init("/dev/uio1"), 0);
    for (unsigned i = 0; i < 4096; i += 4) {
        // Each word holds its index modulo 256 in all four bytes, so the last one, word 1023,
        // reads as 0xFF whatever the byte order.
        model().setWord(Model::c_pixmemBase + i, 0x01010101u * ((i / 4) & 0xFF));
    }
    std::vector<std::uint8_t> dst(10000, 0xEE);
    model().setWord(c_triggerControl, 0);
    EXPECT_EQ(zirk_pixmem_read(dst.data(), 10000), 4096);
    EXPECT_EQ(dst[4095], 0xFF);
    EXPECT_EQ(dst[4096], 0xEE) << "nothing past the window";
    EXPECT_EQ(model().word(c_triggerControl), 0x1u) << "the trigger ran for the capture only";
    EXPECT_EQ(model().word(Model::c_adapterBase + 0x04) & 1u, 0u) << "the capture bit was pulsed";

    // The busy bit stays set here, so the driver's polling runs out. The trigger must be stopped
    // on this path as well.
    model().setWord(Model::c_adapterBase + 0x08, 1);
    EXPECT_EQ(zirk_pixmem_read(dst.data(), 16), -1);
    EXPECT_EQ(model().word(c_triggerControl) & 0x20u, 0u);
    // The board outlives this test; a busy bit left set would make later pixel reads fail.
    model().setWord(Model::c_adapterBase + 0x08, 0);
}

// A collection of three blocks: each arms the interrupt once and reaches the callback as 64
// entries of 8 bytes, in the order queued.
TEST_F(Encoder, ThreeBlocksGiveThreeCallbacks)
{
    tgx::ZirkScan scan(logger);
    ASSERT_TRUE(scan.init("/dev/uio1"));
    EXPECT_TRUE(scan.isInitialized());
    // Set before the start, because the starting time stamp is read when the trigger is enabled.
    model().setTimeStamp(0x500000000ull);
    const unsigned enables = model().enables();
    model().queueBlock(57600, 11);
    model().queueBlock(115200, 12);
    model().queueBlock(172800, 13);
    Collected collected;
    EXPECT_TRUE(scan.startCollectingZirkAngle(3, collected.callback()));
    ASSERT_EQ(collected.blocks.size(), 3u);
    EXPECT_EQ(collected.sizes, (std::vector<unsigned>{512, 512, 512}));
    EXPECT_EQ(collected.blocks[0].timeStamp, 57600u);
    EXPECT_EQ(collected.blocks[2].timeStamp, 172800u);
    EXPECT_EQ(collected.blocks[2].angle, 13u);
    EXPECT_EQ(model().enables(), enables + 3);
    EXPECT_EQ(scan.getFullStartingTimeStamp(), 0x500000000ull);
    EXPECT_EQ(model().word(c_triggerControl), 0x1u) << "the trigger is stopped";
    // The driver's counter runs on over the whole process, so only a lower bound can be checked.
    EXPECT_GE(zirk_irq_count(), 3u);
}

TEST_F(Encoder, NegativeCountOnlyStartsAndStopsTheTriggerAndAbortStopsBeforeTheNextBlock)
{
    tgx::ZirkScan scan(logger);
    ASSERT_TRUE(scan.init("/dev/uio1"));
    const unsigned enables = model().enables();
    int calls = 0;
    EXPECT_TRUE(scan.startCollectingZirkAngle(-1, [&](const void*, unsigned) { ++calls; }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(model().word(c_triggerControl), 0x1u);
    EXPECT_EQ(model().enables(), enables) << "no interrupt armed";

    // With a count of 0 the collection would go on to the second block; the abort from inside the
    // first callback leaves that one queued and still gives true.
    model().queueBlock(1, 2);
    model().queueBlock(3, 4);
    EXPECT_TRUE(scan.startCollectingZirkAngle(0, [&](const void*, unsigned) {
        ++calls;
        scan.abort();
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(scan.isAborted());
    EXPECT_EQ(model().queuedBlocks(), 1u);
    EXPECT_EQ(model().word(c_triggerControl), 0x1u);
}

TEST_F(Encoder, AFullFifoEndsTheCollection)
{
    tgx::ZirkScan scan(logger);
    ASSERT_TRUE(scan.init("/dev/uio1"));
    model().queueBlock(1, 2, true);
    model().queueBlock(3, 4);
    // Cleared after init, so a set bit 0 at the end shows a reset made during the collection.
    model().setWord(c_fifoControl, 0);
    Collected collected;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scan.startCollectingZirkAngle(0, collected.callback()));
    EXPECT_NE(logged().find("ZIRK: FIFO FULL"), std::string::npos);
    EXPECT_EQ(collected.blocks.size(), 1u) << "the block is handed out before the check";
    EXPECT_EQ(model().word(c_triggerControl) & 0x20u, 0u);
    EXPECT_EQ(model().word(c_fifoControl) & 1u, 1u) << "the FIFO is reset";
}

// One block is asked for and none is queued, so the test lasts as long as the real timeout.
TEST_F(Encoder, FiveSecondsWithoutDataGiveFalse)
{
    tgx::ZirkScan scan(logger);
    ASSERT_TRUE(scan.init("/dev/uio1"));
    int calls = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scan.startCollectingZirkAngle(1, [&](const void*, unsigned) { ++calls; }));
    EXPECT_NE(logged().find("ZIRK: Waiting for data timed out"), std::string::npos);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(model().word(c_triggerControl) & 0x20u, 0u);
}

TEST_F(Encoder, TheInterruptThreadEndsWithItsObjectAndClosesTheDevice)
{
    // Earlier tests may leave the driver's descriptor open. Closing it first gives a count without
    // it, which also covers any terminal the tests run on.
    zirk_close();
    const int ptys = countPtyDescriptors();
    {
        tgx::ZirkScan scan(logger);
        ASSERT_TRUE(scan.init("/dev/uio1"));
        // A new thread may take a moment to appear under its name.
        EXPECT_TRUE(testsupport::waitUntil([] { return countThreads("ZirkIrq") == 1; }));
        EXPECT_EQ(countPtyDescriptors(), ptys + 1);
        EXPECT_FALSE(scan.init("/dev/uio1")) << "already initialised";
        EXPECT_EQ(countThreads("ZirkIrq"), 1) << "no second thread";
    }
    // The scan went out of scope at the brace above, which must end its thread and close the
    // descriptor.
    EXPECT_TRUE(testsupport::waitUntil([] { return countThreads("ZirkIrq") == 0; }));
    EXPECT_EQ(countPtyDescriptors(), ptys) << "the UIO descriptor is closed";

    ASSERT_EQ(zirk_init("/dev/uio1"), 0);
    ASSERT_EQ(zirk_init("/dev/uio1"), 0);
    EXPECT_EQ(countPtyDescriptors(), ptys + 1) << "a second init closes the first descriptor";
    zirk_close();
    EXPECT_EQ(countPtyDescriptors(), ptys);
}

TEST_F(Encoder, AFailedInitStartsNothing)
{
    tgx::ZirkScan scan(logger);
    testing::internal::CaptureStdout();
    // The device cannot be opened, so zirk_init fails at its first step, before any thread is
    // started.
    EXPECT_FALSE(scan.init("/dev/uio-missing"));
    EXPECT_NE(logged().find("zirk_init failed"), std::string::npos);
    EXPECT_FALSE(scan.isInitialized());
    EXPECT_EQ(countThreads("ZirkIrq"), 0);
}

TEST_F(Encoder, SuspendAndResumeDriveLine399UnderTheI2cGuard)
{
    // The scan is not initialised here: driving the line needs neither mapped registers nor the
    // interrupt thread.
    tgx::ZirkScan scan(logger);
    EXPECT_EQ(g_rig->board->gpioDirection(399), "out");
    // The guard is recursive: a thread inside an I2C transfer may pause the encoder itself.
    std::lock_guard<std::recursive_mutex> guard(tgx::SystemI2C::s_guardI2C);
    scan.suspend();
    EXPECT_EQ(g_rig->board->gpioLevel(399), 1);
    scan.resume();
    EXPECT_EQ(g_rig->board->gpioLevel(399), 0);
}
