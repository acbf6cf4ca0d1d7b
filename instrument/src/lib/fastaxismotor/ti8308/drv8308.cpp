/*
 * Keeps an in-memory image of the motor controller's registers, split into bit groups, and moves
 * it to and from the chip over SPI. A layout table says where each group lies; split turns a
 * 16-bit word into groups and compose turns the groups back into a word. Reads and writes end in
 * exchange, which throws when no connection is registered or the transfer fails. A connection must
 * therefore be registered first, and drv8308_init or drv8308_defaults must fill the image before
 * it is written out. The state is one global, g_shadow, without a lock.
 */
#include "fastaxismotor/ti8308/drv8308.h"

#include "i2c/SpiCom.h"
#include "tavutil/Assertion.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr unsigned char c_readBit = 0x80;
constexpr unsigned char c_speedRegister = 0x0B;
constexpr unsigned char c_faultRegister = 0x0C;
// The bulk loops stop before the fault register 0x0C, which has its own calls, but they do include
// the speed register 0x0B.
constexpr unsigned c_registers = 12; // 0x00 to 0x0B
constexpr unsigned c_maxGroups = 10;
constexpr unsigned c_faultFlags = 7;
constexpr unsigned c_directionBit = 10;
constexpr unsigned short c_speedMask = 0x0FFF;

// A bit group, most significant bit and least significant bit.
struct Group
{
    std::uint8_t high;
    std::uint8_t low;
};

// Entries past count are zero padding that compose and split do not visit. Bits that no group
// covers, such as bit 15 of register 0x05, are dropped by split and come out of compose as 0.
struct Layout
{
    unsigned count;
    std::array<Group, c_maxGroups> groups;
    std::array<std::uint16_t, c_maxGroups> defaults;
};

// Register by register, the bit groups from the most significant down and their power-up values.
const std::array<Layout, c_registers> c_layouts = {{
    {10,
     {{{15, 12}, {11, 11}, {10, 10}, {9, 9}, {8, 8}, {7, 6}, {5, 4}, {3, 2}, {1, 1}, {0, 0}}},
     {15, 0, 0, 0, 1, 2, 2, 1, 0, 0}},
    {1, {{{7, 0}}}, {60}},
    {2, {{{15, 8}, {7, 0}}}, {20, 10}},
    {3, {{{15, 15}, {14, 12}, {11, 0}}}, {0, 6, 0xF82}},
    {9,
     {{{15, 14}, {13, 12}, {11, 11}, {10, 10}, {9, 9}, {8, 8}, {7, 6}, {5, 3}, {2, 0}}},
     {0, 0, 0, 0, 0, 1, 1, 2, 5}},
    {2, {{{14, 12}, {11, 0}}}, {1, 0}},
    {3, {{{15, 15}, {12, 12}, {11, 0}}}, {0, 0, 0}},
    {1, {{{11, 0}}}, {0}},
    {2, {{{12, 12}, {11, 0}}}, {0, 0}},
    {2, {{{15, 12}, {11, 0}}}, {10, 0}},
    {5, {{{15, 14}, {13, 12}, {11, 11}, {10, 10}, {9, 0}}}, {3, 3, 0, 1, 0}},
    {1, {{{11, 0}}}, {0}},
}};

struct ShadowRegister
{
    unsigned char address;
    std::array<std::uint16_t, c_maxGroups> fields;
};

struct Shadow
{
    tgx::SpiCom* spi = nullptr;
    std::array<ShadowRegister, c_registers> registers{};
    std::array<std::uint8_t, c_faultFlags> faults{}; // bit 6 first
};

Shadow g_shadow;

std::uint16_t mask(const Group& group)
{
    // Group {15, 12} is 4 bits wide: (1 << 4) - 1 = 0x0F, and shifted left by 12 that gives
    // 0xF000.
    return static_cast<std::uint16_t>(((1u << (group.high - group.low + 1)) - 1) << group.low);
}

unsigned short compose(unsigned index)
{
    const Layout& layout = c_layouts[index];
    unsigned value = 0;
    for (unsigned g = 0; g < layout.count; ++g) {
        // The mask keeps an oversized field from spilling into its neighbours. With the defaults
        // of register 0x03, 0 << 15, 6 << 12 and 0xF82 combine to 0x6F82.
        value |= (static_cast<unsigned>(g_shadow.registers[index].fields[g]) << layout.groups[g].low) &
                 mask(layout.groups[g]);
    }
    return static_cast<unsigned short>(value);
}

// Inverse of compose: 0x6F82 split for register 0x03 gives the fields 0, 6 and 0xF82.
void split(unsigned index, unsigned short value)
{
    const Layout& layout = c_layouts[index];
    for (unsigned g = 0; g < layout.count; ++g) {
        g_shadow.registers[index].fields[g] =
            static_cast<std::uint16_t>((value & mask(layout.groups[g])) >> layout.groups[g].low);
    }
}

// One full-duplex frame; the value comes from received bytes 1 and 2.
unsigned short exchange(unsigned char first, unsigned short data)
{
    // The high byte goes first: writing 0x0234 to register 0x0B sends 0B 02 34, and reading that
    // register sends 8B 00 00.
    const char transmit[3] = {static_cast<char>(first), static_cast<char>(data >> 8),
                              static_cast<char>(data & 0xFF)};
    char receive[3] = {};
    // A missing connection takes the same path as a failed transfer, so it ends in the exception
    // below and not in a null dereference. Speed 0 selects the connection's default clock rate.
    const bool rv = g_shadow.spi != nullptr && g_shadow.spi->transfer(transmit, receive, 3, 0);
    if (!rv) {
        throw std::logic_error(tgx::assertion::shortText("rv", "src/lib/fastaxismotor/ti8308/drv8308", 830));
    }
    return static_cast<unsigned short>((static_cast<std::uint8_t>(receive[1]) << 8) |
                                       static_cast<std::uint8_t>(receive[2]));
}

unsigned short readSpeedBits()
{
    unsigned short value = 0;
    drv8308_read_register(c_speedRegister, value);
    return value & c_speedMask;
}

void clearFaultFlags()
{
    g_shadow.faults.fill(0);
}

// Steps 1 to 4 of the initialisation: the speed register holds old + 1 for a moment.
bool probe()
{
    const unsigned short old = readSpeedBits();
    // The modulo keeps the test value within 12 bits: 4095 becomes 0, which still differs from the
    // old value.
    const auto probeValue = static_cast<unsigned short>((old + 1) % 4096);
    drv8308_update_speed_reg(probeValue);
    const unsigned short back = readSpeedBits();
    // The old speed is written back before the result is judged, so this happens on a mismatch
    // too. An exception from an earlier exchange skips it.
    drv8308_update_speed_reg(old);
    return back == probeValue;
}

} // namespace

void drv8308_register_spi(tgx::SpiCom* spi)
{
    g_shadow.spi = spi;
}

void drv8308_unregister_spi(const tgx::SpiCom* spi)
{
    if (g_shadow.spi == spi) {
        g_shadow.spi = nullptr;
    }
}

bool drv8308_defaults()
{
    for (unsigned i = 0; i < c_registers; ++i) {
        // The address is filled in here and nowhere else. Until then it is 0 in every entry, so
        // this has to run before a bulk write or a direction update takes its address from the
        // shadow.
        g_shadow.registers[i].address = static_cast<unsigned char>(i);
        g_shadow.registers[i].fields = c_layouts[i].defaults;
    }
    clearFaultFlags();
    return true;
}

bool drv8308_read_register(unsigned char address, unsigned short& value)
{
    // Bit 7 of the first byte marks a read, and the zero data bytes merely clock the answer in. If
    // exchange throws, value keeps its old content.
    value = exchange(static_cast<unsigned char>(address | c_readBit), 0);
    return true;
}

bool drv8308_write_register(unsigned char address, unsigned short value)
{
    exchange(static_cast<unsigned char>(address & ~c_readBit), value);
    return true;
}

bool drv8308_read_registers()
{
    for (unsigned i = 0; i < c_registers; ++i) {
        unsigned short value = 0;
        if (!drv8308_read_register(g_shadow.registers[i].address, value)) {
            return false;
        }
        split(i, value);
    }
    return true;
}

bool drv8308_write_registers()
{
    for (unsigned i = 0; i < c_registers; ++i) {
        if (!drv8308_write_register(g_shadow.registers[i].address, compose(i))) {
            return false;
        }
    }
    return true;
}

bool drv8308_update_registers()
{
    // Writing comes first, so the shadow reaches the chip before the read-back replaces it with
    // what the chip actually holds.
    if (!drv8308_write_registers() || !drv8308_read_registers()) {
        return false;
    }
    unsigned short unused = 0;
    drv8308_read_register(c_faultRegister, unused);
    return drv8308_clear_faults();
}

bool drv8308_detect()
{
    return probe();
}

bool drv8308_init()
{
    if (!probe()) {
        return false;
    }
    unsigned short faults = 0;
    drv8308_read_register(c_faultRegister, faults);
    for (unsigned f = 0; f < c_faultFlags; ++f) {
        // Flags are stored from bit 6 down: a fault word of 0x41 sets faults[0] and faults[6].
        g_shadow.faults[f] = static_cast<std::uint8_t>((faults >> (6 - f)) & 1u);
    }
    if (!drv8308_read_registers()) {
        return false;
    }
    // What was read is discarded: the controller always starts from the defaults.
    drv8308_defaults();
    if (!drv8308_write_registers()) {
        return false;
    }
    return drv8308_clear_faults();
}

bool drv8308_read_ctrl1_register()
{
    unsigned short value = 0;
    drv8308_read_register(g_shadow.registers[0].address, value);
    split(0, value);
    return true;
}

unsigned short drv8308_read_speed_register()
{
    const unsigned short speed = readSpeedBits();
    split(c_speedRegister, speed);
    return speed;
}

bool drv8308_update_speed_reg(unsigned short speedTicks)
{
    // Just the low 12 bits go out: 0x1234 is sent as 0x0234. The shadow keeps its previous speed,
    // and that is the one a later drv8308_write_registers sends.
    const auto value = static_cast<unsigned short>((((speedTicks >> 8) & 0xF) << 8) | (speedTicks & 0xFF));
    return drv8308_write_register(c_speedRegister, value);
}

bool drv8308_update_direction_reg(bool clockwise)
{
    // Group 2 of register 0x00 is bit 10.
    g_shadow.registers[0].fields[2] = clockwise ? 1 : 0;
    // The whole register is rewritten, so the other nine groups must already be valid in the
    // shadow, from drv8308_defaults or from a read.
    return drv8308_write_register(g_shadow.registers[0].address, compose(0));
}

bool drv8308_get_direction(bool& clockwise)
{
    drv8308_read_ctrl1_register();
    // The call above has refreshed the shadow, so compose rebuilds the word from the chip's
    // answer, not from the direction last requested.
    clockwise = ((compose(0) >> c_directionBit) & 1u) != 0;
    return true;
}

bool drv8308_clear_faults()
{
    clearFaultFlags();
    return drv8308_write_register(c_faultRegister, 0);
}
