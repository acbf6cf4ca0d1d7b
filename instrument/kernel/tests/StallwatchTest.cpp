/*
 * Checks the stallwatch core on simulated registers: the speed tolerance in the control register,
 * the lock state in the status register, and the interrupt acknowledge. StallwatchTest plugs a
 * register block straight into the core and calls its start, ioctl, read, attribute and interrupt
 * functions one at a time. StallwatchProbe goes through the platform probe instead and follows the
 * order in which windows, interrupt and device are acquired and given back. Refused input is
 * checked twice over, by the error code and by the registers staying as they were.
 */
#include "PlatformSim.h"
#include "stallwatch_core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

bool logged(const std::string& text)
{
    return kshim_log_find(text.c_str()) >= 0;
}

class StallwatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kshim_log_clear();
        kshim_regs_init(&m_regs, "rotor lock");
        stallwatch_init(&m_sw);
        // Stands in for the mapping that the probe would do, so these tests need no platform
        // device.
        m_sw.regs.hw = &m_regs;
    }

    void TearDown() override { kshim_regs_destroy(&m_regs); }

    // Takes the show function as a parameter so that both attributes share one path. The text is
    // built from the returned length, and a zero or negative result gives an empty string.
    std::string attribute(int (*show)(stallwatch*, char*, size_t))
    {
        char text[64];
        int n = show(&m_sw, text, sizeof(text));
        return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
    }

    long ioctl(unsigned int cmd, void* arg)
    {
        return stallwatch_ioctl(&m_sw, cmd, reinterpret_cast<unsigned long>(arg));
    }

    // The tolerance sits in bits 16 to 18: 0xFF07FF01 shifted right by 16 is 0xFF07, and the mask
    // leaves 7.
    uint32_t speedthBits() const { return (kshim_regs_peek(&m_regs, STALLWATCH_CONTROL) >> 16) & 0x7u; }

    kshim_regs m_regs;
    stallwatch m_sw;
};

TEST(StallwatchTexts, OnePerToleranceAndNoneAbove)
{
    const char* expected[] = {"0.20", "0.39", "0.78", "1.56", "3.13", "12.5", "25", "50"};
    // The register value is the index into the texts, so the order of this table matters. The
    // value 8 no longer fits the three-bit field and has no text.
    for (uint32_t v = 0; v < 8; v++)
        EXPECT_STREQ(expected[v], stallwatch_speedth_text(v));
    EXPECT_EQ(nullptr, stallwatch_speedth_text(8));
}

TEST_F(StallwatchTest, DefaultLoadSetsTheWidestToleranceAndEnables)
{
    // The preset bits show that start changes only its own fields: 0xFF00FF00 with tolerance 7 at
    // bit 16 and the enable bit becomes 0xFF07FF01.
    kshim_regs_poke(&m_regs, STALLWATCH_CONTROL, 0xFF00FF00u);
    ASSERT_EQ(0, stallwatch_start(&m_sw, STALLWATCH_SPEEDTH_DEFAULT));

    EXPECT_EQ(7u, speedthBits());
    EXPECT_EQ(0xFF07FF01u, kshim_regs_peek(&m_regs, STALLWATCH_CONTROL));
    EXPECT_EQ("50\n", attribute(stallwatch_show_speedth));
    long at = kshim_log_find("stallwatch: initialised speed tolerance 50\n");
    ASSERT_GE(at, 0);
    EXPECT_EQ(6, kshim_log_level(static_cast<size_t>(at)));
}

TEST_F(StallwatchTest, LoadWithAToleranceAboveSevenTouchesNothing)
{
    EXPECT_EQ(-EINVAL, stallwatch_start(&m_sw, 8));
    // Counts writes instead of reading the value, since a write of the old value would otherwise
    // go unnoticed.
    EXPECT_EQ(0u, kshim_regs_writes(&m_regs, STALLWATCH_CONTROL, nullptr));
}

TEST_F(StallwatchTest, SetThenGetAndTheAttributeFollows)
{
    ASSERT_EQ(0, stallwatch_start(&m_sw, 7));
    uint32_t value = 3;
    ASSERT_EQ(0, ioctl(TAV_IOC_SET_SPEEDTH, &value));
    // Cleared so that the 3 checked below can only have come back from the driver.
    value = 0;
    ASSERT_EQ(0, ioctl(TAV_IOC_GET_SPEEDTH, &value));

    EXPECT_EQ(3u, value);
    EXPECT_EQ(3u, speedthBits());
    // Setting a tolerance rewrites the shared control register, so the enable bit must be carried
    // over.
    EXPECT_EQ(STALLWATCH_ENABLE, kshim_regs_peek(&m_regs, STALLWATCH_CONTROL) & STALLWATCH_ENABLE);
    EXPECT_EQ("1.56\n", attribute(stallwatch_show_speedth));
}

TEST_F(StallwatchTest, ToleranceAboveSevenIsRefusedBeforeRegisterAndText)
{
    ASSERT_EQ(0, stallwatch_start(&m_sw, 2));
    size_t writes = kshim_regs_writes(&m_regs, STALLWATCH_CONTROL, nullptr);
    // Cutting these to three bits would give the valid tolerances 0 and 7, so the range check has
    // to come before any masking.
    for (uint32_t value : {8u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(-EINVAL, ioctl(TAV_IOC_SET_SPEEDTH, &value));
    }
    EXPECT_EQ(writes, kshim_regs_writes(&m_regs, STALLWATCH_CONTROL, nullptr));
    EXPECT_EQ(2u, speedthBits());
    EXPECT_EQ("0.78\n", attribute(stallwatch_show_speedth));
    uint32_t value = 0;
    EXPECT_EQ(0, ioctl(TAV_IOC_GET_SPEEDTH, &value));
    EXPECT_EQ(2u, value);
}

TEST_F(StallwatchTest, IoctlFaultsAndUnknownCommands)
{
    ASSERT_EQ(0, stallwatch_start(&m_sw, 7));
    uint32_t value = 0;
    EXPECT_EQ(-EFAULT, ioctl(TAV_IOC_GET_SPEEDTH, kshim_user_bad_page()));
    EXPECT_EQ(-EFAULT, ioctl(TAV_IOC_SET_SPEEDTH, kshim_user_bad_page()));
    EXPECT_EQ(-EINVAL, ioctl(0x1002, &value));
    EXPECT_EQ(7u, speedthBits());
}

TEST_F(StallwatchTest, EveryReadGivesTheCurrentLockStatus)
{
    uint32_t value = 0xFFFFFFFFu;
    // The lock state starts at bit 4, so 0x20 reads as 2. The later 0xFFFFFF1F reads as 1, which
    // shows that the bits below and above the field are dropped.
    kshim_regs_poke(&m_regs, STALLWATCH_STATUS, 0x20);
    EXPECT_EQ(4, stallwatch_read(&m_sw, reinterpret_cast<char*>(&value), 4));
    EXPECT_EQ(2u, value);
    // A larger request still delivers just the 4 bytes that the variable can hold, and a repeated
    // read returns the state again instead of an end of file.
    EXPECT_EQ(4, stallwatch_read(&m_sw, reinterpret_cast<char*>(&value), 64));
    EXPECT_EQ(2u, value);
    kshim_regs_poke(&m_regs, STALLWATCH_STATUS, 0xFFFFFF1Fu);
    EXPECT_EQ(4, stallwatch_read(&m_sw, reinterpret_cast<char*>(&value), 4));
    EXPECT_EQ(1u, value);
    EXPECT_EQ("1\n", attribute(stallwatch_show_status));
}

TEST_F(StallwatchTest, ReadIntoBadOrShortBuffersFails)
{
    char* bad = static_cast<char*>(kshim_user_bad_page());
    char text[128];
    EXPECT_EQ(-EFAULT, stallwatch_read(&m_sw, bad, 4));
    // The expected line is built with %p because the printed form of a pointer depends on the
    // platform.
    std::snprintf(text, sizeof(text), "stallwatch_read: invalid address %p or size 4/4\n",
                  static_cast<void*>(bad));
    EXPECT_TRUE(logged(text));

    uint32_t value = 0xABCDu;
    EXPECT_EQ(-EINVAL, stallwatch_read(&m_sw, reinterpret_cast<char*>(&value), 2));
    // A 2-byte buffer cannot hold the 4-byte value, and the read must fail without storing part of
    // it.
    EXPECT_EQ(0xABCDu, value);
}

TEST_F(StallwatchTest, InterruptIsOursOnlyWithALockBit)
{
    // 0x10 and 0x23 each have a lock bit above the low four bits; 0x0F has only low bits set and
    // so belongs to someone else.
    struct Case
    {
        uint32_t status;
        bool ours;
        const char* log;
    } cases[] = {
        {0x10, true, "stallwatch_irq: SR 0x10\n"},
        {0x23, true, "stallwatch_irq: SR 0x23\n"},
        {0x0F, false, "stallwatch_irq: not our irq: 0xf\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Cleared in each round so that the write count covers a single interrupt.
        kshim_regs_clear_log(&m_regs);
        kshim_log_clear();
        kshim_regs_poke(&m_regs, STALLWATCH_STATUS, c.status);
        EXPECT_EQ(c.ours, stallwatch_irq(&m_sw));
        uint32_t ack = 0;
        // An interrupt that is not ours must not be acknowledged, so no write at all is allowed in
        // that case.
        EXPECT_EQ(c.ours ? 1u : 0u, kshim_regs_writes(&m_regs, STALLWATCH_STATUS, &ack));
        if (c.ours) {
            EXPECT_EQ(STALLWATCH_IRQ_ACK, ack);
        }
        // The status is remembered even when the interrupt is declined.
        EXPECT_EQ(c.status, m_sw.last_status);
        EXPECT_TRUE(logged(c.log));
    }
}

// Passes on the core's own answer, so the simulated line learns whether the interrupt was claimed.
bool stallwatchInterrupt(void* core)
{
    return stallwatch_irq(static_cast<stallwatch*>(core));
}

using Events = std::vector<std::string>;

// The probe over a platform device with the lock registers as resource 0 and the version registers.
class StallwatchProbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kshim_log_clear();
        kshim_regs_init(&m_lock, "rotor lock");
        kshim_regs_init(&m_version, "version");
        stallwatch_init(&m_sw);
    }
    void TearDown() override
    {
        kshim_regs_destroy(&m_lock);
        kshim_regs_destroy(&m_version);
    }

    int probe(uint32_t speedth = STALLWATCH_SPEEDTH_DEFAULT)
    {
        return stallwatch_probe(&m_sw, m_platform.platform(), speedth);
    }

    kshim_regs m_lock;
    kshim_regs m_version;
    stallwatch m_sw{};
    // Only the addresses of the register blocks are taken here; SetUp initialises the blocks
    // afterwards, before any probe uses them.
    kerneltest::PlatformSim m_platform{&m_sw, {&m_lock, &m_version}, {stallwatchInterrupt}};
};

TEST_F(StallwatchProbe, AnInterruptAtTheFirstMomentFindsTheRegistersMappedAndIsAcknowledged)
{
    // The monitor already reports a lock state: its interrupt fires as soon as it may.
    kshim_regs_poke(&m_lock, STALLWATCH_STATUS, 0x10u);
    m_platform.onRequest([this](unsigned int num) { kshim_platform_raise(&m_platform.device(), num); });

    ASSERT_EQ(0, probe(3));
    // Window 1, the version registers, is mapped before the lock registers, and both precede the
    // interrupt, whose handler reads the status at once.
    EXPECT_EQ(m_platform.events(), (Events{"map 1", "map 0", "irq 0", "device"}));
    EXPECT_EQ(1u, m_platform.device().handled);
    uint32_t last = 0;
    // Exactly one status write is expected, the acknowledge of the early interrupt; the preset
    // made with poke is not counted as one.
    EXPECT_EQ(1u, kshim_regs_writes(&m_lock, STALLWATCH_STATUS, &last));
    EXPECT_EQ(STALLWATCH_IRQ_ACK, last);
    EXPECT_EQ(3u, (kshim_regs_peek(&m_lock, STALLWATCH_CONTROL) >> 16) & 0x7u);

    m_platform.clearEvents();
    stallwatch_remove(&m_sw, m_platform.platform());
    EXPECT_EQ(m_platform.events(), (Events{"del device", "free irq 0", "unmap 0", "unmap 1"}));
    // Once removed, the line has no handler left and raising it fails.
    EXPECT_EQ(-1, kshim_platform_raise(&m_platform.device(), 0));
}

TEST_F(StallwatchProbe, AProbeFailingAtAnyStepLeavesNothingRegistered)
{
    const auto faults = m_platform.failEachAcquisition([this] { return probe(); });
    // Four acquisitions are failed in turn: two windows, the interrupt and the device.
    EXPECT_EQ(faults, std::vector<std::string>(4));
    stallwatch_remove(&m_sw, m_platform.platform());
    EXPECT_EQ(0u, kshim_platform_held(&m_platform.device()));

    // A tolerance above 7 fails the probe before its interrupt and its device: both windows go back.
    m_platform.clearEvents();
    EXPECT_EQ(-EINVAL, probe(8));
    // The tolerance is rejected only after both windows are mapped, so the probe must unmap them
    // in reverse order.
    EXPECT_EQ(m_platform.events(), (Events{"map 1", "map 0", "unmap 0", "unmap 1"}));
    EXPECT_FALSE(m_platform.device().device);
}

} // namespace
