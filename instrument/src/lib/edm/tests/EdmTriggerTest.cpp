/*
 * Checks the trigger's register values, its interrupt thread and its speed reading against a model
 * of the trigger block, and then the decoding of raw data headers, which needs no board. A trigger
 * has to be initialised before its registers can be used; setupTrigger then programs it and starts
 * the interrupt thread, and endTrigger stops that thread and puts the registers back. A second
 * setup is refused while one is running, so each successful setup is paired with an end. One test
 * turns a motor model to make the measured speed move, and another leaves the model out to see a
 * setup fail halfway.
 */
#include "edm/EdmNimbraTrigger.h"
#include "edm/NimbraRawData.h"

#include "FpgaBoard.h"
#include "tavdevsim/MotorControllerModel.h"
#include "tavdevsim/NimbraTriggerModel.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sched.h>

#include <atomic>
#include <cstring>

using tavdevsim::NimbraTriggerModel;
using testsupport::thrownText;
using testsupport::waitUntil;
using tgx::EdmNimbraTrigger;
using tgx::NimbraRawData;

namespace {

constexpr unsigned c_control = 0x00;
constexpr unsigned c_minSlope = 0x50;
constexpr unsigned c_currSlope = 0x60;
constexpr unsigned c_fixed = 0x80;

struct Trigger : testing::Test, FpgaBoard
{
    // Declared before the trigger, so the block is on the board by the time the trigger is
    // constructed.
    std::shared_ptr<NimbraTriggerModel> model = NimbraTriggerModel::placeOn(board);
    EdmNimbraTrigger trigger{logger};
};

} // namespace

TEST_F(Trigger, SetupWritesPeriodSpeedAndSelection)
{
    struct Case
    {
        EdmNimbraTrigger::NimbraSelection selection;
        unsigned rate;
        std::uint32_t fixed;
        std::uint32_t field;
    };
    // The three periods equal 50,000,000 divided by the rate, rounded down, less 4: 490, 166 and
    // 125 become 486, 162 and 121. The field is the selection as it appears in bits 12 to 15 of
    // the control word.
    const Case cases[] = {{EdmNimbraTrigger::NimbraBoth, 102000, 486, 0x6},
                          {EdmNimbraTrigger::Nimbra1, 300000, 162, 0x4},
                          {EdmNimbraTrigger::Nimbra2, 400000, 121, 0x5}};
    ASSERT_TRUE(trigger.init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // Bits 11 to 15 start clear and all others set, so the comparisons below also show that
        // nothing outside the field is touched.
        model->setWord(c_control, 0xFFFF07FF);
        ASSERT_TRUE(trigger.setupTrigger(c.selection, c.rate, 20));
        EXPECT_EQ(model->word(c_fixed), c.fixed);
        EXPECT_EQ(model->word(c_minSlope), 1717u);
        EXPECT_EQ(model->word(c_control), 0xFFFF07FFu | (c.field << 12));
        // The other rate would give another period, so the unchanged register proves that the
        // refusal comes before any write.
        EXPECT_FALSE(trigger.setupTrigger(c.selection, 50000, 20)) << "a running trigger is kept";
        EXPECT_EQ(model->word(c_fixed), c.fixed);
        EXPECT_TRUE(trigger.endTrigger());
        // Ending leaves 0xE in the selection field. It does not return to the 0 it held before the
        // setup.
        EXPECT_EQ(model->word(c_control), 0xFFFFE7FFu);
        EXPECT_EQ(model->word(c_fixed), 0u);
    }
    EXPECT_FALSE(trigger.endTrigger()) << "no interrupt thread left to stop";
    EXPECT_EQ(thrownText<std::logic_error>([&] {
                  trigger.setupTrigger(static_cast<EdmNimbraTrigger::NimbraSelection>(4), 102000, 20);
              }),
              "Failed assertion: 'false' @[src/lib/edm/EdmNimbraTrigger:243]");
}

TEST_F(Trigger, TheInterruptThreadAcknowledgesCallsTheHandlerAndRearms)
{
    ASSERT_TRUE(trigger.init());
    std::atomic<int> calls{0};
    trigger.setIrqHandler([&] {
        // The second of three calls throws, so the third one shows that the thread outlives an
        // exception from the handler.
        if (++calls == 2) {
            throw std::runtime_error("boom");
        }
    });
    // An interrupt is already pending when the trigger is set up, and it has to be acknowledged
    // without counting as a call.
    model->setWord(c_control, 0x800);
    ASSERT_TRUE(trigger.setupTrigger(EdmNimbraTrigger::NimbraBoth, 102000, 20));
    ASSERT_TRUE(waitUntil([&] { return model->unmasks() == 1; })) << "enabled before the first wait";
    EXPECT_EQ(model->word(c_control) & 0x800, 0u) << "acknowledged";
    const auto ids = threadsNamed("EdmIrq");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(sched_getscheduler(ids[0]), SCHED_FIFO);

    const std::string out = logged([&] {
        for (int i = 1; i <= 3; ++i) {
            model->fire();
            ASSERT_TRUE(waitUntil([&] { return calls == i; }));
            // Waiting for the re-arm before firing again keeps two interrupts from merging into
            // one. The first unmask came from the setup, hence 1 + i.
            ASSERT_TRUE(waitUntil([&] { return model->unmasks() == 1u + i; })) << "re-armed after one wait";
        }
    });
    EXPECT_NE(out.find("caught exception from handler: boom"), std::string::npos) << out;
    EXPECT_TRUE(trigger.endTrigger());
    // A joined thread's entry under /proc can outlive the join by a moment.
    EXPECT_TRUE(waitUntil([] { return threadsNamed("EdmIrq").empty(); }));
    EXPECT_EQ(calls, 3);
}

TEST_F(Trigger, MinimumSpeedNeedsThePermissionBelowTwentyHertz)
{
    ASSERT_TRUE(trigger.init());
    // 77 is a marker that a refused setup must leave alone. A limit of 19 is refused like 0, while
    // 20 passes in the other tests.
    model->setWord(c_fixed, 77);
    EXPECT_FALSE(trigger.setupTrigger(EdmNimbraTrigger::Nimbra1, 102000, 0));
    EXPECT_FALSE(trigger.setupTrigger(EdmNimbraTrigger::Nimbra1, 102000, 19));
    EXPECT_EQ(model->word(c_fixed), 77u) << "no register written";
    const std::string out = logged([&] {
        // The permission holds for one setup. The same request is refused again after endTrigger.
        trigger.acceptZeroFastAxisSpeedForNextSetup();
        EXPECT_TRUE(trigger.setupTrigger(EdmNimbraTrigger::Nimbra1, 102000, 0));
    });
    EXPECT_NE(out.find("allow fast axis speed limit of zero!"), std::string::npos) << out;
    EXPECT_NE(out.find("fast axis speed limit set to 0!"), std::string::npos) << out;
    EXPECT_EQ(model->word(c_minSlope), 0u);
    EXPECT_TRUE(trigger.endTrigger());
    EXPECT_FALSE(trigger.setupTrigger(EdmNimbraTrigger::Nimbra1, 102000, 0)) << "the permission is used up";

    // The C library keeps the program's name in this global pointer, and under the name set here
    // the permission is denied. The pointer must be put back before mainName goes out of scope.
    char* own = program_invocation_short_name;
    char mainName[] = "tavrino";
    program_invocation_short_name = mainName;
    const std::string text =
        thrownText<std::logic_error>([&] { trigger.acceptZeroFastAxisSpeedForNextSetup(); });
    program_invocation_short_name = own;
    EXPECT_EQ(text, "Failed assertion: 'allowZeroLimit' @[src/lib/edm/EdmNimbraTrigger:500]");
}

TEST_F(Trigger, SpeedFromTheCurrentSlope)
{
    // Before init there are no registers to read, so every call has to answer with zero or false.
    EXPECT_EQ(trigger.getCurrentSpeed(), 0.0) << "not mapped";
    EXPECT_FALSE(trigger.isTriggering());
    EXPECT_FALSE(trigger.setupTrigger(EdmNimbraTrigger::Nimbra1, 102000, 20));
    EXPECT_FALSE(trigger.endTrigger());
    ASSERT_TRUE(trigger.init());
    model->setWord(c_minSlope, 1717);
    // The coefficient is the register value divided by 4: 0x1AD8 is 6872 and gives 1718, just
    // above the minimum of 1717. 0x1AD0 gives 1716, just below it.
    model->setWord(c_currSlope, 0x1AD8);
    EXPECT_EQ(trigger.getCurrSlopeCoeff(), 1718u);
    EXPECT_NEAR(trigger.getCurrentSpeed(), 20.0, 0.01);
    EXPECT_TRUE(trigger.isTriggering());
    model->setWord(c_currSlope, 0x1AD0);
    EXPECT_FALSE(trigger.isTriggering());
    EXPECT_TRUE(trigger.deinit());
}

TEST(TriggerOnTheFastAxis, TheMeasuredSpeedFollowsTheMotor)
{
    FpgaBoard fpga;
    auto motor = std::make_shared<tavdevsim::MotorControllerModel>();
    NimbraTriggerModel::placeOn(fpga.board, motor);
    EdmNimbraTrigger trigger{fpga.logger};
    ASSERT_TRUE(trigger.init());
    // Speed ticks and the mirror's speed the motor turns at, between and on its response points.
    const std::pair<std::uint16_t, double> speeds[] = {{540, 29.92}, {400, 20.0}, {1500, 102.5}, {0, 0.0}};
    for (const auto& [ticks, hz] : speeds) {
        SCOPED_TRACE(ticks);
        motor->setRegister(tavdevsim::MotorControllerModel::c_speedRegister, ticks);
        // The measured speed follows the motor with a delay, so it is polled. The copy hz = hz is
        // needed because a lambda could not capture a structured binding before C++20.
        EXPECT_TRUE(waitUntil([&, hz = hz] { return std::abs(trigger.getCurrentSpeed() - hz) < 0.02; }))
            << trigger.getCurrentSpeed();
    }
    motor->setRegister(tavdevsim::MotorControllerModel::c_speedRegister, 540);
    ASSERT_TRUE(trigger.setupTrigger(EdmNimbraTrigger::NimbraBoth, 102000, 20));
    EXPECT_TRUE(waitUntil([&] { return trigger.isTriggering(); })) << "30 Hz is above the 20 Hz minimum";
    motor->setRegister(tavdevsim::MotorControllerModel::c_speedRegister, 300);
    EXPECT_TRUE(waitUntil([&] { return !trigger.isTriggering(); })) << "13 Hz is below it";
    EXPECT_TRUE(trigger.endTrigger());
}

TEST(TriggerWithoutUio, SetupEndsTheTriggerAgainAndFails)
{
    FpgaBoard fpga;
    EdmNimbraTrigger trigger(fpga.logger);
    // Mapping the registers works without the interrupt device, so the failure comes later, inside
    // setupTrigger.
    ASSERT_TRUE(trigger.init());
    bool result = true;
    const std::string out =
        fpga.logged([&] { result = trigger.setupTrigger(EdmNimbraTrigger::Nimbra2, 102000, 20); });
    EXPECT_FALSE(result);
    EXPECT_NE(out.find("failed to open /dev/uio-laser_safety"), std::string::npos) << out;
    // These are the values endTrigger leaves as well, so the failed setup has undone its own
    // writes.
    EXPECT_EQ(fpga.word(NimbraTriggerModel::c_page) >> 12 & 0xF, 0xEu);
    EXPECT_EQ(fpga.word(NimbraTriggerModel::c_page + c_fixed), 0u);
}

namespace {

// A header of 13 items: word A of item 0 names the front end, word B carries samples, index and time.
std::vector<std::uint8_t> header(int frontEnd, std::uint64_t time, std::uint8_t index)
{
    std::vector<std::uint8_t> bytes(104);
    for (unsigned j = 0; j < 13; ++j) {
        // The later items have every bit but bit 2 set, so a decoder that took the front end from
        // one of them would read 0 where the test expects 1.
        const std::uint32_t a = j == 0 ? static_cast<std::uint32_t>(frontEnd) << 2 : 0xFFFFFFFBu;
        // Samples use the low 12 bits, the largest being 800, and the ones above them must be
        // masked off by the decoder.
        std::uint32_t b = 0xF000u | (j * 100);
        if (j == 9) {
            b = 0xF00u | index;
        } else if (j >= 10) {
            // The time is split into 12-bit groups, highest first: 0xABC123456 puts 0xABC in item
            // 10, 0x123 in item 11 and 0x456 in item 12.
            b = 0xFFFFF000u | static_cast<std::uint32_t>((time >> (12 * (12 - j))) & 0xFFF);
        }
        std::memcpy(&bytes[8 * j], &a, 4);
        std::memcpy(&bytes[8 * j + 4], &b, 4);
    }
    return bytes;
}

} // namespace

TEST(RawData, AHeaderSplitOverTwoPiecesIsDecodedOnce)
{
    const auto bytes = header(1, 0xABC123456ull, 0x5A);
    NimbraRawData raw;
    // 60 bytes are seven items and half of the eighth, so the cut falls between two words of one
    // item. The return value is the number of bytes used, and the next call needs just the missing
    // 44 of the 60 offered.
    EXPECT_EQ(raw.initFromDmaBuffer(bytes.data(), 60), 60u);
    EXPECT_FALSE(raw.isInit());
    EXPECT_EQ(static_cast<unsigned>(raw.getChunkData()->frontEnd), 1u) << "known from the first word";
    EXPECT_EQ(raw.initFromDmaBuffer(bytes.data() + 60, 60), 44u);
    ASSERT_TRUE(raw.isInit());
    const auto* chunk = raw.getChunkData();
    EXPECT_EQ(raw.getTimeStamp(), 0xABC123456ull);
    // The record keeps the low 32 bits, so the leading 0xA is found in getTimeStamp() alone.
    EXPECT_EQ(static_cast<unsigned>(chunk->timeStamp), 0xBC123456u);
    EXPECT_EQ(static_cast<unsigned>(chunk->index), 0x5A);
    for (unsigned j = 0; j < 9; ++j) {
        EXPECT_EQ(chunk->samples[j], j * 100);
    }
    EXPECT_EQ(std::memcmp(raw.getInitBuffer(), bytes.data(), 104), 0);
    EXPECT_EQ(raw.initFromDmaBuffer(bytes.data(), 104), 0u) << "complete until cleared";
    raw.clear();
    EXPECT_FALSE(raw.isInit());
    EXPECT_EQ(raw.getTimeStamp(), 0u);
    const auto second = header(0, 0x7, 1);
    // Three bytes do not even complete the first word. The next call is told 200 bytes although
    // 101 remain in the vector, which works because it takes no more than the header lacks.
    EXPECT_EQ(raw.initFromDmaBuffer(second.data(), 3), 3u);
    EXPECT_EQ(raw.initFromDmaBuffer(second.data() + 3, 200), 101u);
    EXPECT_EQ(static_cast<unsigned>(raw.getChunkData()->frontEnd), 0u);
    EXPECT_EQ(static_cast<unsigned>(raw.getChunkData()->timeStamp), 7u);
    // The record's layout as stored: samples, then the unaligned time stamp, index and front end.
    const auto* record = reinterpret_cast<const std::uint8_t*>(raw.getChunkData());
    // Nine samples of two bytes fill bytes 0 to 17. Four bytes of time, lowest first, then the
    // index and the front end bring the record to 24 bytes.
    EXPECT_EQ(record[18], 7u);
    EXPECT_EQ(record[22], 1u);
    EXPECT_EQ(record[23], 0u);
}
