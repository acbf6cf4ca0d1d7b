#pragma once

#include <cstddef>
#include <cstdint>

namespace tgx {
class TavrinoLogger;
}

namespace tgx::slowaxisangle {

// Counter 0 of the FPGA timing module: its register block through "/dev/mem" and its tick interrupt
// through "/dev/uio-timing_module". Failures set the library's last error.
class Counter0
{
public:
    static constexpr std::uint32_t c_physicalAddress = 0xff21d000u;
    static constexpr std::uint32_t c_runBits = 0x1011u;
    static constexpr std::uint32_t c_stopBits = 0x1010u;
    static constexpr std::uint32_t c_irqFlag = 0x1000u;
    static constexpr std::uint32_t c_reload = 249999u;
    // Byte offsets of the registers in the block.
    enum Register : std::size_t {
        Control = 0,
        Status = 4,
        Period = 16,
        TimestampLow = 32,
        TimestampHigh = 36
    };
    enum IrqResult { Failed = 0, Tick = 1, Nothing = 2 };

    explicit Counter0(TavrinoLogger& logger);
    ~Counter0();
    Counter0(const Counter0&) = delete;
    Counter0& operator=(const Counter0&) = delete;

    bool open();
    void close();
    bool isOpen() const { return m_uioFd != -1; }
    bool isRunning() const;
    void go();
    void stop();
    // Forgets the last time stamp read.
    void clear() { m_lastTimestamp = 0; }
    // Time-stamp units per tick.
    std::uint64_t getPeriod() const;
    bool unmaskIRQ();
    // Waits up to 100 ms for a tick: Failed, Tick (with its time stamp) or Nothing.
    int waitForIRQ(std::uint64_t& timestamp);
    std::uint64_t getCurrentTimestamp() const;

private:
    volatile std::uint32_t& reg(Register which) const;
    void requireRegisters(int line) const;
    void unmap();

    TavrinoLogger& m_logger;
    void* m_mapping = nullptr;
    std::size_t m_mapLength = 0;
    volatile std::uint8_t* m_registers = nullptr;
    int m_uioFd = -1;
    bool m_irqUnmasked = false;
    std::uint64_t m_lastTimestamp = 0;
};

} // namespace tgx::slowaxisangle
