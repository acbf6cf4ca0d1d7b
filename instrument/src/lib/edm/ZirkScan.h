#pragma once

#include "gpio/Gpio.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace tgx {

class TavrinoLogger;

// The fast-angle encoder adapter: its interrupt thread "ZirkIrq" signals FIFO interrupts, and a
// collection hands the FIFO out block by block (64 entries of 8 bytes) to a callback until its block
// count, an abort, a full FIFO or 5 s without data. One collection at a time per process.
class ZirkScan
{
public:
    using OnData = std::function<void(const void*, unsigned int)>;

    explicit ZirkScan(TavrinoLogger& logger);
    // Stops and joins the interrupt thread and closes the UIO device it waited on.
    ~ZirkScan();
    ZirkScan(const ZirkScan&) = delete;
    ZirkScan& operator=(const ZirkScan&) = delete;

    bool init(const char* uioPath);
    bool isInitialized() const { return m_initialised; }
    // blocks = 0: without end; blocks < 0: only starts and stops the trigger.
    bool startCollectingZirkAngle(int blocks, OnData onData);
    void abort() { m_aborted.store(true); }
    bool isAborted() const { return m_aborted.load(); }
    std::uint64_t getFullStartingTimeStamp() const { return m_fullStartingTimeStamp.load(); }
    // Pause and resume the encoder between I2C transfers of the process.
    void suspend();
    void resume();

    static void irqThread(ZirkScan* scan);

private:
    TavrinoLogger& m_logger;
    Gpio m_suspendLine;
    bool m_initialised = false;
    std::atomic<bool> m_aborted{false};
    std::atomic<std::uint64_t> m_fullStartingTimeStamp{0};
    std::atomic<bool> m_stop{false};
    std::thread m_irqThread;
};

} // namespace tgx
