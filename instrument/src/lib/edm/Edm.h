/*
 * Describes memory-mapped register blocks as structs of volatile 32-bit words and declares the
 * driver class that reaches them through typed pointers. Each pointer starts as null, so a
 * register access is valid only after it has been set. The struct layouts are the hardware
 * contract: padding arrays hold the gaps open, and the size checks at the end stop the build if a
 * block grows or shrinks.
 */
#pragma once

#include "mmap/SystemMemMap.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tgx {

class TavrinoLogger;

// The FPGA side of the distance-measurement unit: ten register windows of physical memory. No lock of its
// own; the caller keeps its read-modify-write sequences apart.
class Edm
{
public:
    using Table = std::array<int, 256>;
    using OptionalTable = std::pair<Table, bool>;

    // The values combine as bits: 1 | 2 gives 3, so NimbraBoth covers the other two.
    enum NimbraChannel : int { Nimbra1 = 1, Nimbra2 = 2, NimbraBoth = 3 };
    // Numbered differently from EdmBase::DataMode, where DistanceOnly is 2; a plain cast of that
    // value would yield RawAndDistance here, so convert by name.
    enum DataMode : int { RawOnly = 0, DistanceOnly = 1, RawAndDistance = 2 };
    using GainMode = int;

    // Single-bit masks, to be tested with &: a word of 0x0C has FIFO_EMPTY and FIFO_OVERFLOW set.
    // Bit 1 has no name here.
    static constexpr std::uint32_t FRAME_ERROR = 1u << 0;
    static constexpr std::uint32_t FIFO_EMPTY = 1u << 2;
    static constexpr std::uint32_t FIFO_OVERFLOW = 1u << 3;
    static constexpr std::uint32_t CONSISTENCY_ERROR = 1u << 4;

    struct SdramCtrlRegs
    {
        volatile std::uint32_t unused[32];
        volatile std::uint32_t fpgaportrst;
    };
    struct ChannelRegs
    {
        volatile std::uint32_t control;
        volatile std::uint32_t unused[3];
        volatile std::uint32_t status;
    };
    struct EdmCtrlRegs
    {
        volatile std::uint32_t control;
        volatile std::uint32_t wfdConfig;
    };
    struct GainReg
    {
        volatile std::uint32_t value;
    };
    struct TimerRegs
    {
        volatile std::uint32_t control;
        volatile std::uint32_t unused[15];
    };
    struct AlgoFormatterRegs
    {
        // Static members take no room in the struct, so these tables leave the register offsets
        // unchanged.
        static const Table DSV_TEMPLATE_DATA;
        static const Table DEF_EMPTY_NOISE_DATA;
        volatile std::uint32_t control;
        volatile std::uint32_t unused[511];
        // The padding puts dsv at byte 2048, with noise1 at 3072 and noise2 at 4096.
        volatile std::int32_t dsv[256];
        volatile std::int32_t noise1[256];
        volatile std::int32_t noise2[256];
    };
    struct WfdPduRegs
    {
        volatile std::uint32_t detection;
        volatile std::uint32_t peak;
        volatile std::uint32_t threshold[2];
        volatile std::uint32_t unused[20];
    };
    struct WfdFilterRegs
    {
        volatile std::uint32_t control;
        volatile std::uint32_t unused[17];
        // Control plus 17 padding words put setA at byte 72, setB at 124 and tail at 176.
        volatile std::int32_t setA[13];
        volatile std::int32_t setB[13];
        volatile std::uint32_t tail[13];
    };
    struct WfdCoeffRegs
    {
        volatile std::int32_t coeff[13];
    };

    static const std::vector<SystemMemMap::MemorySegment> s_segs;

    explicit Edm(TavrinoLogger& logger);
    Edm(const Edm&) = delete;
    Edm& operator=(const Edm&) = delete;

    void init();
    void reInit();
    void reset();
    void enableTestMode();
    void disableTestMode();
    void enableDataAcquisition(NimbraChannel channel, DataMode mode);
    void disableDataAcquisition();
    std::uint32_t getStatus(NimbraChannel channel);
    void clearStatus(NimbraChannel channel);
    std::string getStatusAsString(NimbraChannel channel);
    void enableTimer();
    void disableTimer();
    void disableTimerCore();
    void setGain(GainMode mode, int levelA, int levelB);
    void setWfdPduCorrThreshold(unsigned int threshold);
    void initWfd(OptionalTable const& dsv, OptionalTable const& noise1, OptionalTable const& noise2);
    int setWfdDsvAndGetPeakIndex(OptionalTable const& dsv);
    void setWfdNoise(OptionalTable const& noise1, OptionalTable const& noise2);

private:
    ChannelRegs* channel(NimbraChannel which) const;

    // Held by reference, so the logger must outlive this object.
    TavrinoLogger& m_logger;
    unsigned int m_corrThreshold;
    SystemMemMap m_memMap;
    ChannelRegs* m_nimbra1 = nullptr;
    ChannelRegs* m_nimbra2 = nullptr;
    EdmCtrlRegs* m_ctrl = nullptr;
    GainReg* m_gain = nullptr;
    TimerRegs* m_timer = nullptr;
    AlgoFormatterRegs* m_algo = nullptr;
    WfdPduRegs* m_pdu = nullptr;
    WfdFilterRegs* m_filter = nullptr;
    WfdCoeffRegs* m_coeff = nullptr;
};

// These check sizes only. Swapping two equal arrays, such as noise1 and noise2, would still
// compile yet move their registers.
static_assert(sizeof(Edm::SdramCtrlRegs) == 132);
static_assert(sizeof(Edm::ChannelRegs) == 20);
static_assert(sizeof(Edm::EdmCtrlRegs) == 8);
static_assert(sizeof(Edm::GainReg) == 4);
static_assert(sizeof(Edm::TimerRegs) == 64);
static_assert(sizeof(Edm::AlgoFormatterRegs) == 5120);
static_assert(sizeof(Edm::WfdPduRegs) == 96);
static_assert(sizeof(Edm::WfdFilterRegs) == 228);
static_assert(sizeof(Edm::WfdCoeffRegs) == 52);

} // namespace tgx
