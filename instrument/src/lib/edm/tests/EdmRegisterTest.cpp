/*
 * Drives tgx::Edm against a register board held in memory: a test presets words, calls an Edm
 * method and compares the words that result, bit for bit. Registers are often preset with bits the
 * call has no business with, so that the expected value also proves which bits must survive. The
 * fixture supplies the board and the logger, and each test builds its own Edm on them. Since
 * constructing an Edm already looks at the port reset word, that word has to be set beforehand.
 */
#include "edm/Edm.h"

#include "FpgaBoard.h"

#include <gtest/gtest.h>

using tgx::Edm;

namespace {

constexpr std::uint64_t c_portReset = 0xFFC25080;
constexpr std::uint64_t c_channel1 = 0xFF21C040;
constexpr std::uint64_t c_channel2 = 0xFF21C080;
constexpr std::uint64_t c_control = 0xFF21C0A0;
constexpr std::uint64_t c_gain = 0xFF21C060;
constexpr std::uint64_t c_timer = 0xFF21D000;
constexpr std::uint64_t c_algo = 0xFF260000;
constexpr std::uint64_t c_pdu = 0xFF265000;
constexpr std::uint64_t c_filter = 0xFF268000;
constexpr std::uint64_t c_coeff = 0xFF264000;

struct Registers : testing::Test, FpgaBoard
{
    // All 14 port bits are set before a test body runs, so constructing an Edm finds nothing to
    // release and logs nothing about it.
    Registers() { setWord(c_portReset, 0x3FFF); }
};

// Builds a table marked as defined. Entries not listed stay 0, and the last value wins if an index
// is listed twice. The index is not checked here, so it must lie inside the table.
Edm::OptionalTable table(std::initializer_list<std::pair<int, int>> values)
{
    Edm::OptionalTable t{{}, true};
    for (const auto& [index, value] : values) {
        t.first[static_cast<std::size_t>(index)] = value;
    }
    return t;
}

// The false flag marks the table as not given, which is different from a given table full of
// zeros: the peak search answers 48 for the first and 0 for the second.
const Edm::OptionalTable c_undefined{{}, false};

} // namespace

TEST_F(Registers, TheSdramPortsAreReleasedOnlyWhenSomeAreInReset)
{
    // The Edm lives just for the length of the lambda, because it is the constructor's log output
    // that is examined.
    std::string out = logged([this] { Edm edm(logger); });
    EXPECT_EQ(out.find("SDRCTL"), std::string::npos);
    EXPECT_EQ(word(c_portReset), 0x3FFFu);

    // 0x0FFF leaves bits 12 and 13 clear, so two ports count as being in reset and the constructor
    // has to write 0x3FFF.
    setWord(c_portReset, 0x0FFF);
    out = logged([this] { Edm edm(logger); });
    EXPECT_NE(out.find("SDRCTL: some FPGA ports are in reset: 0xfff"), std::string::npos) << out;
    EXPECT_NE(out.find("New sdrctl->fpgaportrst 0x3fff"), std::string::npos) << out;
    EXPECT_EQ(word(c_portReset), 0x3FFFu);
}

TEST_F(Registers, AcquisitionWordsOfTheChannelsAndModes)
{
    Edm edm(logger);
    struct Case
    {
        Edm::NimbraChannel channel;
        Edm::DataMode mode;
        std::uint32_t control;
        std::uint32_t channel1;
        std::uint32_t channel2;
    };
    // Bit 1 of the control word is common to all three rows, bit 2 goes with channel 1 and bit 3
    // with channel 2: both give 0xE, channel 1 alone 0x6, channel 2 alone 0xA. The mode sits
    // higher up, as 0x00800000, 0x01000000 or neither.
    const Case cases[] = {
        {Edm::NimbraBoth, Edm::RawAndDistance, 0x0080000E, 4, 4},
        {Edm::Nimbra1, Edm::DistanceOnly, 0x01000006, 4, 0},
        {Edm::Nimbra2, Edm::RawOnly, 0x0000000A, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        setWord(c_control, 0);
        setWord(c_channel1, 0);
        setWord(c_channel2, 0);
        edm.enableDataAcquisition(c.channel, c.mode);
        EXPECT_EQ(word(c_control), c.control);
        EXPECT_EQ(word(c_channel1), c.channel1);
        EXPECT_EQ(word(c_channel2), c.channel2);
        edm.disableDataAcquisition();
        EXPECT_EQ(word(c_control) & 0x0F, 0u);
        EXPECT_EQ(word(c_channel1), 0u);
        EXPECT_EQ(word(c_channel2), 0u);
    }
    // Both mode bits are preset, so enabling must clear 0x01000000 as well as set 0x00800000.
    // Without that, a mode left from an earlier run would mix with the new one.
    setWord(c_control, 0x01800000);
    edm.enableDataAcquisition(Edm::NimbraBoth, Edm::RawAndDistance);
    edm.disableDataAcquisition();
    EXPECT_EQ(word(c_control), 0x00800000u) << "the mode bits stay until the next enable";
}

TEST_F(Registers, ReInitLeavesAcquisitionAndTestModeOffAndResetsBothChannels)
{
    Edm edm(logger);
    // Bit 16 stands for a bit that must survive. Bits 1 and 2 have to go and bit 0 has to come on,
    // which turns 0x10006 into 0x10001.
    setWord(c_channel1, 0x10006);
    setWord(c_channel2, 0x6);
    setWord(c_control, 0x0080000E);
    edm.reInit();
    EXPECT_EQ(word(c_channel1), 0x10001u);
    EXPECT_EQ(word(c_channel2), 0x1u);
    EXPECT_EQ(word(c_control), 0x00800001u);
    edm.enableTestMode();
    EXPECT_EQ(word(c_channel1), 0x10003u);
    edm.disableTestMode();
    EXPECT_EQ(word(c_channel2), 0x1u);
}

TEST_F(Registers, GainWords)
{
    Edm edm(logger);
    struct Case
    {
        int mode, a, b;
        std::uint32_t before, after;
    };
    // The upper half takes b cut to 16 bits, so 0x12345 arrives as 0x2345 and 750 as 0x02EE. With
    // b at -1 the upper half is 0x02D0 in mode 10 and 0 in the other modes listed. The 300 given
    // for a shows up as 0x12C in the low bits of 0x112C.
    const Case cases[] = {
        {10, -1, -1, 0, 0x02D01A64},         {10, 100, 750, 0, 0x02EE1A64}, {0, -1, -1, 0, 0x00000F4D},
        {3, -1, -1, 0, 0x0000194D},          {4, 300, -1, 0, 0x0000112C},   {1, -1, 0x12345, 0, 0x23451F4D},
        {2, -1, -1, 0xFFFFFFFF, 0x0000FD4D}, // bits 13 to 15 stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        setWord(c_gain, c.before);
        edm.setGain(c.mode, c.a, c.b);
        EXPECT_EQ(word(c_gain), c.after);
    }
}

TEST_F(Registers, StatusClearAndTexts)
{
    Edm edm(logger);
    // 0x19 has bits 0, 3 and 4 set, hence three names in the text. The comparison is exact, down
    // to the blank that follows FIFO_EMPTY but not CONSISTENCY_ERROR.
    setWord(c_channel1 + 0x10, 0x19);
    setWord(c_channel2 + 0x10, 0);
    EXPECT_EQ(edm.getStatus(Edm::Nimbra1), 0x19u);
    EXPECT_EQ(edm.getStatusAsString(Edm::Nimbra1),
              "(0x00000019): FRAME_ERROR FIFO_OVERFLOW CONSISTENCY_ERROR");
    EXPECT_EQ(edm.getStatusAsString(Edm::Nimbra2), "(0x00000000): ");
    setWord(c_channel2 + 0x10, 0x4);
    EXPECT_EQ(edm.getStatusAsString(Edm::Nimbra2), "(0x00000004): FIFO_EMPTY ");
    edm.clearStatus(Edm::Nimbra1);
    EXPECT_EQ(word(c_channel1 + 0x10), 0xFFFFFFFFu);
    EXPECT_EQ(edm.getStatusAsString(Edm::NimbraBoth), "InvalidChannel");
    // A status belongs to one channel, so asking for both is refused: reading yields all ones, and
    // clearing writes nothing, which is why channel 2 still holds 0x4 at the end.
    const std::string out = logged([&] {
        EXPECT_EQ(edm.getStatus(Edm::NimbraBoth), 0xFFFFFFFFu);
        edm.clearStatus(Edm::NimbraBoth);
    });
    EXPECT_NE(out.find("getStatus"), std::string::npos);
    EXPECT_NE(out.find("clearStatus"), std::string::npos);
    EXPECT_NE(out.find("Invalid channel 3"), std::string::npos);
    EXPECT_EQ(word(c_channel2 + 0x10), 0x4u);
}

TEST_F(Registers, TimerBits)
{
    Edm edm(logger);
    // Enabling adds 0x881, that is bits 0, 7 and 11. Disabling the timer takes back bits 7 and 11,
    // and bit 0 goes with the core. Bit 16 must outlast all three calls.
    setWord(c_timer, 0x10000);
    edm.enableTimer();
    EXPECT_EQ(word(c_timer), 0x10881u);
    edm.disableTimer();
    EXPECT_EQ(word(c_timer), 0x10001u);
    edm.disableTimerCore();
    EXPECT_EQ(word(c_timer), 0x10000u);
}

TEST_F(Registers, InitWfdLoadsEveryBlockWithThePeakOfTheTemplate)
{
    Edm edm(logger);
    // Presetting ones makes the untouched bits visible: a write of a whole word instead of a field
    // would lose them.
    setWord(c_pdu, 0xFFFFFFFF);
    setWord(c_pdu + 4, 0xFFFFFFFF);
    setWord(c_pdu + 8, 0xF0000000);
    setWord(c_filter, 0xFFFFFFFF);
    setWord(c_control + 4, 0xAB000000);
    edm.initWfd(c_undefined, table({{0, 7}, {255, -3}}), c_undefined);
    EXPECT_EQ(word(c_algo) & 4u, 4u);
    EXPECT_EQ(static_cast<std::int32_t>(word(c_algo + 0x800 + 48 * 4)), 1211);
    EXPECT_EQ(static_cast<std::int32_t>(word(c_algo + 0x800 + 50 * 4)), -1435);
    // The peak goes into bits 10 to 19 with 21 added, and the 12 bits above keep their ones.
    EXPECT_EQ((word(c_pdu + 4) >> 10) & 0x3FF, 69u) << "peak 48 + 21";
    EXPECT_EQ(word(c_pdu + 4) >> 20, 0xFFFu);
    EXPECT_EQ(word(c_pdu), (0xFFFFFFFFu & ~(0xFFu << 18)) | (0xD7u << 18));
    // Bits 10 to 27 hold the correlation threshold, 20 by default, between four kept bits above
    // and ten set bits below.
    EXPECT_EQ(word(c_pdu + 8), 0xF0000000u | (20u << 10) | 0x3FF);
    EXPECT_EQ(word(c_algo + 0xC00), 7u);
    EXPECT_EQ(static_cast<std::int32_t>(word(c_algo + 0xC00 + 255 * 4)), -3);
    EXPECT_EQ(word(c_algo + 0x1000 + 4), 0u);
    EXPECT_EQ(word(c_filter), (0xFFFFFFFFu & ~0x1F7Fu) | 0x10u);
    EXPECT_EQ(static_cast<std::int32_t>(word(c_filter + 0x48 + 4 * 4)), 122);
    EXPECT_EQ(static_cast<std::int32_t>(word(c_filter + 0x7C + 5 * 4)), -201);
    EXPECT_EQ(static_cast<std::int32_t>(word(c_coeff + 5 * 4)), -237);
    EXPECT_EQ(word(c_control + 4), 0xAB7D0830u);
    std::int64_t sum = 0;
    for (int i = 0; i < 13; ++i) {
        // The words are read unsigned, so the cast is needed to get -201 instead of 4294967095.
        // The 39 coefficients of the three blocks cancel out, and one altered value would break
        // that.
        sum += static_cast<std::int32_t>(word(c_coeff + 4 * i));
        sum += static_cast<std::int32_t>(word(c_filter + 0x48 + 4 * i));
        sum += static_cast<std::int32_t>(word(c_filter + 0x7C + 4 * i));
    }
    EXPECT_EQ(sum, 0);

    // 0x40000 is bit 18 alone, just beyond the 18-bit field, so the stored threshold becomes 0.
    // The second call also has to overwrite the 7 loaded at 0xC00 before.
    edm.setWfdPduCorrThreshold(0x40000);
    edm.initWfd(c_undefined, c_undefined, c_undefined);
    EXPECT_EQ(word(c_pdu + 8), 0xF00003FFu) << "only the low 18 bits of the threshold";
    EXPECT_EQ(word(c_algo + 0xC00), 0u);
}

TEST_F(Registers, PeakIndexOfATemplate)
{
    Edm edm(logger);
    struct Case
    {
        const char* name;
        Edm::OptionalTable dsv;
        int peak;
    };
    // With no entry above -5, a search that started from a maximum of 0 would never find index
    // 200.
    Edm::OptionalTable negative{{}, true};
    negative.first.fill(-100);
    negative.first[200] = -5;
    const Case cases[] = {
        {"undefined gives the default", c_undefined, 48},
        {"a tie keeps the first", table({{10, 9}, {20, 9}}), 10},
        {"all negative", negative, 200},
        {"all zero", table({}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edm.setWfdDsvAndGetPeakIndex(c.dsv), c.peak);
    }
    EXPECT_EQ(Edm::AlgoFormatterRegs::DSV_TEMPLATE_DATA[48], 1211);
}
