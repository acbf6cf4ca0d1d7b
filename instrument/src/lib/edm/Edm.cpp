/*
 * Drives the measuring hardware by mapping physical register blocks through /dev/mem and changing
 * their bits in place. Construction maps the segments, and init turns them into the typed pointers
 * that the other methods use. Control registers are read, altered in a few bits and written back,
 * so callers must not interleave changes to the same register. The correlation threshold is only
 * held in memory until initWfd writes it, together with the tables and coefficients.
 */
#include "edm/Edm.h"

#include "tavrinolog/TavrinoLogger.h"

#include <climits>
#include <cstdio>

namespace tgx {

namespace {

const auto c_info = tavrinoLogger::INFO;
const auto c_warn = tavrinoLogger::WARN;

constexpr std::uint32_t c_allPortsOutOfReset = 0x3FFF;

const int c_coeff[13] = {1, 0, -3, -40, -164, -237, -10, 255, 156, -5, 22, 24, 1};
const int c_filterA[13] = {0, 9, 20, 69, 122, 29, -125, -102, -17, -13, -11, 19, 0};
const int c_filterB[13] = {0, 4, 26, 81, -2, -201, -97, 111, 48, -19, 25, 24, 0};

struct GainStage
{
    std::uint32_t switchFlag;
    std::uint32_t stageCode;
};
// One row for each gain mode from 0 to 4, so setGain uses the mode directly as the index.
const GainStage c_gainStages[5] = {{0, 7}, {1, 7}, {1, 6}, {1, 4}, {1, 0}};

template <typename T> T* block(SystemMemMap const& map, std::size_t index)
{
    return map.getStruct<T>(Edm::s_segs.at(index));
}

std::uint32_t page()
{
    return static_cast<std::uint32_t>(SystemMemMap::getPageSz());
}

} // namespace

// Order matters: init picks segments by position, so inserting or moving one means changing the
// indexes there. Entries 1 to 4 start inside the same 4 KiB page and are not page-aligned.
const std::vector<SystemMemMap::MemorySegment> Edm::s_segs = {
    {0xFFC25000u, page()}, {0xFF21C040u, page()}, {0xFF21C080u, page()},     {0xFF21C0A0u, page()},
    {0xFF21C060u, page()}, {0xFF21D000u, page()}, {0xFF260000u, 2 * page()}, {0xFF265000u, page()},
    {0xFF268000u, page()}, {0xFF264000u, page()},
};

const Edm::Table Edm::AlgoFormatterRegs::DSV_TEMPLATE_DATA = {
    1,  -5, 3,  -8, -7,  8,   -6,  2,   9,    -8,  7,     -3,    -8,   -7,  4,    4,   -7,  -2, -7,  8,
    4,  12, 12, -6, -23, -10, -8,  9,   9,    3,   -8,    -2,    -8,   8,   -5,   0,   4,   -5, 8,   -6,
    9,  0,  8,  -4, -6,  5,   124, 625, 1211, 279, -1435, -1254, -147, -76, -183, 162, 172, 39, 105, 105,
    35, 51, 54, 21, 26,  25,  13,  14,  12,   4,   4,     5,     -2,   0,   -4,   3,   6,   -4, 4,   -5,
    4,  -2, 2,  5,  3,   1,   7,   0,   2,    4,   9,     2,     0,    -1,  -2,   7,   -3,  6,  7,   -2,
    -4, 4,  -1, 3,  2,   9,   0,   6,   2,    -1,  4,     -4,    -4,   3,   1,    -3,  7,   0,  -3,  9,
    2,  1,  -5, 5,  -4,  7,   3,   4,   7,    9,   8,     0,     0,    6,   0,    4,   2,   4,  7,   2,
    -4, 8,  -4, -1, 2,   6,   5,   -4,  -5,   6,   6,     -1,    5,    4,   5,    8,   2,   -1, 6,   1,
    9,  5,  0,  -5, 2,   0,   -3,  4,   -4,   2,   -5,    -2,    7,    -1,  -3,   6,   -2,  1,  1,   9,
    8,  2,  -4, -3, 2,   1,   3,   -1,  9,    -3,  8,     1,     8,    3,   -1,   6,   1,   0,  5,   9,
    1,  -2, -3, -4, -3,  -3,  -2,  5,   -2,   -5,  2,     8,     4,    -3,  -1,   -1,  -5,  -3, 1,   3,
    0,  4,  4,  0,  -3,  6,   8,   3,   4,    5,   5,     6,     -5,   2,   9,    8,   7,   8,  5,   7,
    3,  1,  1,  1,  1,   -4,  2,   5,   1,    -5,  -2,    -4,    -2,   2,   -3,   -4,
};

const Edm::Table Edm::AlgoFormatterRegs::DEF_EMPTY_NOISE_DATA = {};

Edm::Edm(TavrinoLogger& logger) : m_logger(logger), m_corrThreshold(20), m_memMap(logger, "/dev/mem", s_segs)
{
    init();
}

void Edm::init()
{
    auto* sdram = block<SdramCtrlRegs>(m_memMap, 0);
    m_nimbra1 = block<ChannelRegs>(m_memMap, 1);
    m_nimbra2 = block<ChannelRegs>(m_memMap, 2);
    m_ctrl = block<EdmCtrlRegs>(m_memMap, 3);
    m_gain = block<GainReg>(m_memMap, 4);
    m_timer = block<TimerRegs>(m_memMap, 5);
    m_algo = block<AlgoFormatterRegs>(m_memMap, 6);
    m_pdu = block<WfdPduRegs>(m_memMap, 7);
    m_filter = block<WfdFilterRegs>(m_memMap, 8);
    m_coeff = block<WfdCoeffRegs>(m_memMap, 9);

    // Anything other than exactly the low 14 bits set triggers the warning and the write. The bits
    // are added without clearing others, and the register is read again so that the log shows what
    // the hardware took.
    const std::uint32_t ports = sdram->fpgaportrst;
    if (ports != c_allPortsOutOfReset) {
        m_logger.log(c_warn, "init", "SDRCTL: some FPGA ports are in reset: 0x%x", ports);
        sdram->fpgaportrst = sdram->fpgaportrst | c_allPortsOutOfReset;
        const std::uint32_t repaired = sdram->fpgaportrst;
        m_logger.log(c_info, "init", "New sdrctl->fpgaportrst 0x%x", repaired);
    }
}

// Stops acquisition in the same order as disableDataAcquisition, leaves test mode, then sets bit 0
// of the control block before that of the two channels. Acquisition stays off until
// enableDataAcquisition is called.
void Edm::reInit()
{
    m_nimbra1->control = m_nimbra1->control & ~0x4u;
    m_nimbra2->control = m_nimbra2->control & ~0x4u;
    m_ctrl->control = m_ctrl->control & ~0xCu;
    m_ctrl->control = m_ctrl->control & ~0x2u;
    m_ctrl->control = m_ctrl->control & ~0x1u;
    m_nimbra1->control = m_nimbra1->control & ~0x2u;
    m_nimbra2->control = m_nimbra2->control & ~0x2u;
    m_ctrl->control = m_ctrl->control | 0x1u;
    m_nimbra1->control = m_nimbra1->control | 0x1u;
    m_nimbra2->control = m_nimbra2->control | 0x1u;
}

void Edm::reset()
{
    m_nimbra1->control = m_nimbra1->control | 0x1u;
    m_nimbra2->control = m_nimbra2->control | 0x1u;
}

void Edm::enableTestMode()
{
    m_nimbra1->control = m_nimbra1->control | 0x2u;
    m_nimbra2->control = m_nimbra2->control | 0x2u;
}

void Edm::disableTestMode()
{
    m_nimbra1->control = m_nimbra1->control & ~0x2u;
    m_nimbra2->control = m_nimbra2->control & ~0x2u;
}

// A selection other than the two single channels enables both. Channel bits are only added, so
// enabling the second after the first leaves both on. Mode bits 23 and 24 are cleared first, so
// the new mode replaces the old, and a mode that matches neither branch leaves both clear.
void Edm::enableDataAcquisition(NimbraChannel which, DataMode mode)
{
    std::uint32_t value = m_ctrl->control & ~((1u << 23) | (1u << 24));
    if (which == Nimbra1) {
        m_nimbra1->control = m_nimbra1->control | 0x4u;
        value |= 0x4u;
    } else if (which == Nimbra2) {
        m_nimbra2->control = m_nimbra2->control | 0x4u;
        value |= 0x8u;
    } else {
        m_nimbra1->control = m_nimbra1->control | 0x4u;
        m_nimbra2->control = m_nimbra2->control | 0x4u;
        value |= 0xCu;
    }
    if (mode == DistanceOnly) {
        value |= 1u << 24;
    } else if (mode == RawAndDistance) {
        value |= 1u << 23;
    }
    // One write carries channel, mode and bit 1 together, after the channel itself is enabled.
    // With the register at 1, Nimbra1 and DistanceOnly give 0x01000007. Bit 0 is not set here, so
    // after disableDataAcquisition it takes reInit to bring it back.
    m_ctrl->control = value | 0x2u;
}

void Edm::disableDataAcquisition()
{
    m_nimbra1->control = m_nimbra1->control & ~0x4u;
    m_nimbra2->control = m_nimbra2->control & ~0x4u;
    m_ctrl->control = m_ctrl->control & ~0xCu;
    m_ctrl->control = m_ctrl->control & ~0x2u;
    m_ctrl->control = m_ctrl->control & ~0x1u;
}

Edm::ChannelRegs* Edm::channel(NimbraChannel which) const
{
    return which == Nimbra1 ? m_nimbra1 : which == Nimbra2 ? m_nimbra2 : nullptr;
}

std::uint32_t Edm::getStatus(NimbraChannel which)
{
    ChannelRegs* regs = channel(which);
    if (!regs) {
        m_logger.log(c_warn, "getStatus", "Invalid channel %d", static_cast<int>(which));
        return 0xFFFFFFFFu;
    }
    return regs->status;
}

void Edm::clearStatus(NimbraChannel which)
{
    ChannelRegs* regs = channel(which);
    if (!regs) {
        m_logger.log(c_warn, "clearStatus", "Invalid channel %d", static_cast<int>(which));
        return;
    }
    // The status is cleared by writing ones, not zeros.
    regs->status = 0xFFFFFFFFu;
}

std::string Edm::getStatusAsString(NimbraChannel which)
{
    ChannelRegs* regs = channel(which);
    if (!regs) {
        return "InvalidChannel";
    }
    // Read once, so that the hex value and the flag names describe the same moment.
    const std::uint32_t status = regs->status;
    char head[24];
    std::snprintf(head, sizeof head, "(0x%08x): ", status);
    std::string text = head;
    if (status & FRAME_ERROR) {
        text += "FRAME_ERROR ";
    }
    if (status & FIFO_EMPTY) {
        text += "FIFO_EMPTY ";
    }
    if (status & FIFO_OVERFLOW) {
        text += "FIFO_OVERFLOW ";
    }
    if (status & CONSISTENCY_ERROR) {
        text += "CONSISTENCY_ERROR";
    }
    return text;
}

void Edm::enableTimer()
{
    m_timer->control = m_timer->control | 0x881u;
}

// Leaves bit 0 set; disableTimerCore clears it, and both are needed to undo enableTimer.
void Edm::disableTimer()
{
    m_timer->control = m_timer->control & ~0x880u;
}

void Edm::disableTimerCore()
{
    m_timer->control = m_timer->control & ~0x1u;
}

// A negative level selects the default. Modes 0 to 4 use the stage table with defaults 77 and 0;
// other modes use stage code 5 with 100 and 0x2D0. The first level keeps only its low 8 bits, so
// 300 becomes 44.
void Edm::setGain(GainMode mode, int levelA, int levelB)
{
    std::uint32_t switchFlag = 1;
    std::uint32_t stageCode = 5;
    std::uint32_t tableFlag = 0;
    std::uint32_t defaultA = 100;
    std::uint32_t defaultB = 0x2D0;
    if (mode >= 0 && mode <= 4) {
        switchFlag = c_gainStages[mode].switchFlag;
        stageCode = c_gainStages[mode].stageCode;
        tableFlag = 1;
        defaultA = 77;
        defaultB = 0;
    }
    const std::uint32_t a = levelA >= 0 ? static_cast<std::uint32_t>(levelA) & 0xFFu : defaultA;
    const std::uint32_t b = levelB >= 0 ? static_cast<std::uint32_t>(levelB) : defaultB;
    const std::uint32_t old = m_gain->value;
    // Only bits 13 to 15 survive from the old value. With those clear, mode 2 with both defaults
    // gives 0x4D | 0x100 | 0xC00 | 0x1000 = 0x1D4D.
    m_gain->value = (old & 0xE000u) | a | (tableFlag << 8) | (stageCode << 9) | (switchFlag << 12) |
                    ((b & 0xFFFFu) << 16);
}

void Edm::setWfdPduCorrThreshold(unsigned int threshold)
{
    m_corrThreshold = threshold;
}

int Edm::setWfdDsvAndGetPeakIndex(OptionalTable const& dsv)
{
    const Table& source = dsv.second ? dsv.first : AlgoFormatterRegs::DSV_TEMPLATE_DATA;
    int peak = 0;
    long largest = LONG_MIN;
    for (int i = 0; i < 256; ++i) {
        m_algo->dsv[i] = source[static_cast<std::size_t>(i)];
        // The peak is taken from the value read back, so it reflects what the register holds. On a
        // tie the first index wins.
        const std::int32_t back = m_algo->dsv[i];
        if (back > largest) {
            largest = back;
            peak = i;
        }
    }
    return peak;
}

void Edm::setWfdNoise(OptionalTable const& noise1, OptionalTable const& noise2)
{
    const Table& first = noise1.second ? noise1.first : AlgoFormatterRegs::DEF_EMPTY_NOISE_DATA;
    const Table& second = noise2.second ? noise2.first : AlgoFormatterRegs::DEF_EMPTY_NOISE_DATA;
    for (std::size_t i = 0; i < 256; ++i) {
        m_algo->noise1[i] = first[i];
        m_algo->noise2[i] = second[i];
    }
}

void Edm::initWfd(OptionalTable const& dsv, OptionalTable const& noise1, OptionalTable const& noise2)
{
    m_algo->control = m_algo->control | 0x4u;
    const int peak = setWfdDsvAndGetPeakIndex(dsv);
    setWfdNoise(noise1, noise2);
    for (int i = 0; i < 13; ++i) {
        m_coeff->coeff[i] = c_coeff[i];
    }
    if (m_pdu) {
        m_pdu->detection = (m_pdu->detection & ~(0xFFu << 18)) | (0xD7u << 18);
        // The default table, if read back unchanged, peaks at index 48 with 1211, so 48 + 21 = 69
        // goes into bits 10 to 19 as 0x11400.
        m_pdu->peak =
            (m_pdu->peak & 0xFFF00000u) | ((static_cast<std::uint32_t>(peak + 21) << 10) & 0xFFC00u);
        // The initial threshold of 20 gives (20 << 10) | 0x3FF = 0x53FF. The field has 18 bits, so
        // higher bits of a larger threshold are dropped.
        const std::uint32_t threshold = ((m_corrThreshold << 10) & 0x0FFFFC00u) | 0x3FFu;
        for (auto& word : m_pdu->threshold) {
            word = (word & 0xF0000000u) | threshold;
        }
    }
    if (m_filter) {
        // Clears bits 0 to 6 and 8 to 12, leaves bit 7 as it was, then sets bit 4.
        m_filter->control = (m_filter->control & ~0x1F7Fu) | 0x10u;
        for (int i = 0; i < 13; ++i) {
            m_filter->setA[i] = c_filterA[i];
            m_filter->setB[i] = c_filterB[i];
        }
    }
    if (m_ctrl) {
        // The top byte is kept and the low 24 bits are replaced as a whole.
        m_ctrl->wfdConfig = (m_ctrl->wfdConfig & 0xFF000000u) | 0x7D0830u;
    }
}

} // namespace tgx
