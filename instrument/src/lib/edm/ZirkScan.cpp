/*
 * Collects encoder blocks from a device FIFO with two threads. The interrupt thread polls the
 * device and raises a process-wide flag; startCollectingZirkAngle runs on its caller's thread,
 * enables the interrupt, waits for that flag, reads one block and passes it to the callback before
 * the next round. init has to succeed first, as nothing else starts the thread that raises the
 * flag.
 */
#include "edm/ZirkScan.h"

#include "edm/zirk.h"
#include "i2c/SystemI2C.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/TavUtil.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tgx {

using Category = TavrinoLogger::Category;

namespace {

constexpr unsigned short c_suspendLine = 399;
constexpr int c_entriesPerBlock = 64;
constexpr unsigned c_blockBytes = c_entriesPerBlock * 8;
constexpr auto c_dataTimeout = std::chrono::seconds(5);
// How long the interrupt thread waits before it looks at its stop flag again.
constexpr int c_pollMs = 100;

// Shared by every adapter object of the process.
std::mutex g_dataMutex;
std::condition_variable g_dataReady;
// Guarded by g_dataMutex. It is a flag and not a count, so interrupts that come before it is taken
// merge into one.
bool g_dataReadyFlag = false;
std::uint32_t g_block[c_blockBytes / 4];

} // namespace

ZirkScan::ZirkScan(TavrinoLogger& logger)
    : m_logger(logger), m_suspendLine(c_suspendLine, Gpio::Output, Gpio::None, logger)
{
}

ZirkScan::~ZirkScan()
{
    // The join comes before zirk_close because the thread uses the device until it ends.
    if (m_irqThread.joinable()) {
        m_stop.store(true);
        m_irqThread.join();
        zirk_close();
    }
}

bool ZirkScan::init(const char* uioPath)
{
    if (m_initialised) {
        return false;
    }
    m_logger.log(Category::DEBUG, "debug", "%s\n", "init");
    if (zirk_init(uioPath) != 0) {
        m_logger.log(Category::ERROR, "error", "zirk_init failed\n");
        return false;
    }
    m_stop.store(false);
    m_irqThread = std::thread(&ZirkScan::irqThread, this);
    m_initialised = true;
    return true;
}

void ZirkScan::irqThread(ZirkScan* scan)
{
    TavUtil::setCurrentThreadName("ZirkIrq");
    while (!scan->m_stop.load()) {
        const int ready = zirk_irq_poll(c_pollMs);
        if (ready == 0) {
            continue;
        }
        if (ready < 0 || zirk_irq_wait() != 0) {
            scan->m_logger.log(Category::ERROR, "error", "zirk_irq_wait failed\n");
            // A descriptor that fails at once would otherwise turn this into a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(c_pollMs));
            continue;
        }
        std::lock_guard<std::mutex> hold(g_dataMutex);
        g_dataReadyFlag = true;
        g_dataReady.notify_one();
    }
}

bool ZirkScan::startCollectingZirkAngle(int blocks, OnData onData)
{
    zirk_fifo_reset();
    m_fullStartingTimeStamp.store(zirk_trigger_enable());
    m_aborted.store(false);
    // With 3 blocks the loop ends after i = 2; with 0 the check at its end never applies. An abort
    // is looked at between blocks, so it may wait out the 5 s, and one seen here still returns
    // true.
    for (int i = 0; blocks >= 0; ++i) {
        if (m_aborted.load()) {
            break;
        }
        zirk_irq_enable();
        {
            std::unique_lock<std::mutex> hold(g_dataMutex);
            const auto deadline = std::chrono::steady_clock::now() + c_dataTimeout;
            if (!g_dataReady.wait_until(hold, deadline, [] { return g_dataReadyFlag; })) {
                hold.unlock();
                m_logger.log(Category::ERROR, "error", "ZIRK: Waiting for data timed out");
                zirk_trigger_disable();
                return false;
            }
            g_dataReadyFlag = false;
        }
        zirk_fifo_read(g_block, c_entriesPerBlock);
        if (onData) {
            onData(g_block, c_blockBytes);
        }
        // Checked after the callback, so the block already read is still delivered before the
        // collection fails.
        if (zirk_fifo_full()) {
            m_logger.log(Category::ERROR, "error", "ZIRK: FIFO FULL");
            zirk_trigger_disable();
            zirk_fifo_reset();
            return false;
        }
        if (blocks != 0 && i + 1 >= blocks) {
            break;
        }
    }
    zirk_trigger_disable();
    return true;
}

void ZirkScan::suspend()
{
    // The lock is held through the sleep, so code that takes it for I2C transfers waits until the
    // line has been high for 1 ms.
    std::lock_guard<std::recursive_mutex> guard(SystemI2C::s_guardI2C);
    m_suspendLine.setValue(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ZirkScan::resume()
{
    std::lock_guard<std::recursive_mutex> guard(SystemI2C::s_guardI2C);
    m_suspendLine.setValue(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace tgx
