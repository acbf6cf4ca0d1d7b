/*
 * Programs a memory-mapped register block that fires the front ends, and serves its interrupt on a
 * separate thread. init must map the registers first; until then setupTrigger fails and the
 * readings are zero. setupTrigger turns sample rate and minimum speed into register values,
 * switches the trigger on and starts the thread; endTrigger switches it off and joins that thread.
 * m_regMutex covers the registers and the hand-over of the thread object, m_handlerMutex covers
 * the callback, and m_irqStop asks the thread to leave.
 */
#include "edm/EdmNimbraTrigger.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/DevIo.h"
#include "tavutil/TavUtil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tgx {

namespace {

const char* const c_source = "src/lib/edm/EdmNimbraTrigger";
const char* const c_uioDevice = "/dev/uio-laser_safety";
const auto c_error = tavrinoLogger::ERROR;
const auto c_warn = tavrinoLogger::WARN;
const auto c_debug = tavrinoLogger::DEBUG;
const auto c_trace = tavrinoLogger::TRACE;

// Ticks per second. A speed becomes a coefficient as speed * c_coeffScale / c_tickRate: 20 Hz
// gives 20 * 4294967295 / 50000000 = 1717, rounded down.
constexpr std::uint64_t c_tickRate = 50000000ull;
constexpr std::uint64_t c_coeffScale = 4294967295ull;
constexpr std::uint32_t c_irqAck = 1u << 11;
constexpr std::uint32_t c_field = 0xF000u;

} // namespace

EdmNimbraTrigger::EdmNimbraTrigger(TavrinoLogger& logger) : m_logger(logger) {}

EdmNimbraTrigger::~EdmNimbraTrigger()
{
    try {
        deinit();
    } catch (const std::exception& error) {
        m_logger.log(c_warn, "~EdmNimbraTrigger", "Caught exception: %s", error.what());
    } catch (...) {
        m_logger.log(c_warn, "~EdmNimbraTrigger", "Caught unknown exception");
    }
}

bool EdmNimbraTrigger::mapRegister(void* physicalAddress, void volatile** virtualAddress)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page == -1) {
        m_logger.log(c_error, "mapRegister", "failed to get mem page size");
        return false;
    }
    const int fd = devio::open("/dev/mem", O_RDWR);
    if (fd < 0) {
        m_logger.log(c_error, "mapRegister", "error open /dev/mem");
        return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(physicalAddress);
    // mmap needs a page-aligned offset, so the address is split by a mask, which relies on the
    // page size being a power of two. With 4096-byte pages, 0xFF270080 gives base 0xFF270000 and
    // offset 0x80. One page is mapped, so the registers reached through the result must end within
    // it.
    const std::uintptr_t base = address & ~static_cast<std::uintptr_t>(page - 1);
    const std::uintptr_t offset = address - base;
    // The mapping stays for the life of the process.
    void* mapping = devio::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_SHARED,
                                fd, static_cast<off_t>(base));
    // The mapping stays valid after its descriptor is closed.
    devio::close(fd);
    if (mapping == MAP_FAILED) {
        m_logger.log(c_error, "mapRegister", "mmap failed");
        return false;
    }
    *virtualAddress = static_cast<char*>(mapping) + offset;
    m_logger.log(c_debug, "mapRegister", "mapped %08lx to %08lx + %08lx\n",
                 static_cast<unsigned long>(address),
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(mapping)),
                 static_cast<unsigned long>(offset));
    return true;
}

bool EdmNimbraTrigger::init()
{
    std::lock_guard<std::recursive_mutex> hold(m_regMutex);
    void volatile* mapped = nullptr;
    if (!mapRegister(reinterpret_cast<void*>(c_physicalAddress), &mapped)) {
        m_logger.log(c_error, "init", "Cannot map angle estimation registers\n");
        return false;
    }
    m_angEstRegs = static_cast<AngEstRegs*>(const_cast<void*>(mapped));
    return true;
}

// Throws when the program name is missing, empty or "tavrino". The permission serves one
// setupTrigger call that gets past the speed checks.
void EdmNimbraTrigger::acceptZeroFastAxisSpeedForNextSetup()
{
    const char* name = program_invocation_short_name;
    const bool allowZeroLimit = name != nullptr && name[0] != '\0' && std::strcmp(name, "tavrino") != 0;
    if (!allowZeroLimit) {
        throw std::logic_error(assertion::shortText("allowZeroLimit", c_source, 500));
    }
    m_logger.log(c_warn, "acceptZeroFastAxisSpeedForNextSetup", "allow fast axis speed limit of zero!");
    m_allowZirkSingleZeroLimit = true;
}

bool EdmNimbraTrigger::setupTrigger(NimbraSelection selection, unsigned int samplesPerSecond,
                                    unsigned int minSpeedHz)
{
    std::lock_guard<std::recursive_mutex> hold(m_regMutex);
    if (!m_angEstRegs || selection == 0 || samplesPerSecond == 0) {
        return false;
    }
    if (m_irqThread.joinable()) {
        // A running interrupt thread is never replaced underneath itself.
        m_logger.log(c_warn, "setupTrigger", "Trigger is already set up");
        return false;
    }
    const std::uint64_t slopeCoeff = static_cast<std::uint64_t>(minSpeedHz) * c_coeffScale / c_tickRate;
    // Speeds below 20 Hz are refused unless the permission is set: 19 Hz would give a coefficient
    // of 1632.
    if (slopeCoeff == 0 || minSpeedHz < minAllowedFastAxisSpeed) {
        if (!m_allowZirkSingleZeroLimit) {
            return false;
        }
        m_logger.log(c_warn, "setupTrigger", "fast axis speed limit set to %d!",
                     static_cast<int>(minSpeedHz));
    }
    // The limit is scaled by 2^32 here and by 2^32 - 1 above, yet both round down to 1717 at 20
    // Hz, so exactly 20 passes. Changing one of the constants can break that match.
    if (!(m_allowZirkSingleZeroLimit || (slopeCoeff >= static_cast<std::uint64_t>(minAllowedFastAxisSpeed) *
                                                           0x100000000ull / 50000000ull))) {
        throw std::logic_error(assertion::shortText(
            "m_allowZirkSingleZeroLimit || (slopeCoeff >= static_cast<uint64_t>(minAllowedFastAxisSpeed) * "
            "0x100000000ull / 50000000ull)",
            c_source, 224));
    }
    // Used up before the selection is checked, so the next setup with a low speed needs a new
    // permission.
    m_allowZirkSingleZeroLimit = false;
    if (selection < Nimbra1 || selection > NimbraBoth) {
        throw std::logic_error(assertion::shortText("false", c_source, 243));
    }
    // Ticks between two samples, less 4: 1000000 samples per second give 50 - 4 = 46.
    const std::uint32_t fixedTriggerVal = static_cast<std::uint32_t>(c_tickRate / samplesPerSecond - 4);
    m_angEstRegs->fixedTrigger = fixedTriggerVal;
    m_angEstRegs->fixedTrigger = fixedTriggerVal;
    if (m_angEstRegs->fixedTrigger != fixedTriggerVal) {
        throw std::logic_error(
            assertion::shortText("m_angEstRegs->fixedTrigger == fixedTriggerVal", c_source, 259));
    }
    m_angEstRegs->minSlopeCoeff = static_cast<std::uint32_t>(slopeCoeff);
    m_triggering.store(true);
    // Replaces bits 12 to 15 and keeps the rest: Nimbra1 gives 0x4000, Nimbra2 0x5000, NimbraBoth
    // 0x6000. Rate and speed limit are already written when this takes effect.
    m_angEstRegs->control =
        (m_angEstRegs->control & ~c_field) | (static_cast<std::uint32_t>(selection - 1) << 12) | 0x4000u;
    if (startIrqThread()) {
        return true;
    }
    // startIrqThread has joined its thread on this path, so endTrigger resets the registers and
    // returns before its own join. Its nested lock works because m_regMutex is recursive.
    endTrigger();
    return false;
}

// Called with m_regMutex held, and blocks until the thread reports whether the device opened. The
// thread must therefore answer the promise before it first touches a register, or both would wait
// for each other.
bool EdmNimbraTrigger::startIrqThread()
{
    if (!m_angEstRegs) {
        return false;
    }
    m_irqStop.store(false);
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    m_irqThread = std::thread([this, promise = std::move(started)]() mutable { irqThreadFunc(promise); });
    if (result.get()) {
        TavUtil::setSchedulingParams(m_irqThread, 1, {});
        return true;
    }
    m_irqStop.store(true);
    m_irqThread.join();
    return false;
}

void EdmNimbraTrigger::irqThreadFunc(std::promise<bool>& started)
{
    TavUtil::setCurrentThreadName("EdmIrq");
    const int fd = devio::open(c_uioDevice, O_RDWR);
    if (fd < 0) {
        m_logger.log(c_error, "irqThreadFunc", "failed to open %s", c_uioDevice);
        started.set_value(false);
        return;
    }
    started.set_value(true);
    m_logger.log(c_trace, "irqThreadFunc", "[UIO] waiting for interrupts");
    bool pending = true;
    bool handled = false;
    for (;;) {
        if (m_irqStop.load()) {
            break;
        }
        // Acknowledges in the register block first, then unmasks: writing a 32-bit 1 to a UIO
        // device enables its interrupt.
        if (pending) {
            resetCtrlRegIrq();
            const std::uint32_t enable = 1;
            if (devio::write(fd, &enable, sizeof enable) < static_cast<ssize_t>(sizeof enable)) {
                m_logger.log(c_error, "irqThreadFunc", "failed to unmask irq");
                break;
            }
            handled = false;
        }
        pending = false;
        pollfd entry{fd, POLLIN, 0};
        // The 100 ms limit lets the loop look at m_irqStop again even when no interrupt comes.
        const int ready = devio::poll(&entry, 1, 100);
        if (ready < 0) {
            m_logger.log(c_error, "irqThreadFunc", "[UIO] failed to get IRQ");
        } else if (ready == 0) {
            // Arming again waits for a poll that times out after a handled interrupt, so at least
            // one quiet 100 ms lies between a handler call and the next unmasking.
            pending = handled;
        } else {
            std::uint32_t count = 0;
            if (devio::read(fd, &count, sizeof count) < static_cast<ssize_t>(sizeof count)) {
                m_logger.log(c_error, "irqThreadFunc", "[UIO] failed to read IRQ counter");
            } else {
                // Held through the call, so setIrqHandler and resetIrqHandler on another thread
                // return after a running handler has finished. The handler must not call
                // endTrigger or stopIrqHandler, which join the thread it runs on.
                std::lock_guard<std::recursive_mutex> hold(m_handlerMutex);
                if (m_handler) {
                    try {
                        m_handler();
                    } catch (const std::exception& error) {
                        m_logger.log(c_error, "irqThreadFunc", "caught exception from handler: %s",
                                     error.what());
                    }
                }
                handled = true;
            }
        }
    }
    devio::close(fd);
    m_logger.log(c_trace, "irqThreadFunc", "[UIO] ended waiting for interrupts");
}

// The registers are switched off even when there is no thread; the result tells whether one was
// joined. The thread object is moved out under the lock, so a second caller finds nothing left to
// join.
bool EdmNimbraTrigger::endTrigger()
{
    std::thread running;
    {
        std::lock_guard<std::recursive_mutex> hold(m_regMutex);
        if (!m_angEstRegs) {
            return false;
        }
        m_angEstRegs->control = (m_angEstRegs->control & ~c_field) | 0xE000u;
        m_angEstRegs->fixedTrigger = 0;
        m_triggering.store(false);
        if (!m_irqThread.joinable()) {
            return false;
        }
        m_irqStop.store(true);
        running = std::move(m_irqThread);
    }
    // Joined without the register lock: the thread takes it to acknowledge.
    running.join();
    return true;
}

bool EdmNimbraTrigger::deinit()
{
    // m_triggering is set before the thread starts and cleared in the locked block that gives the
    // thread up, so false means there is none to end.
    if (m_triggering.load()) {
        endTrigger();
    }
    resetIrqHandler();
    return true;
}

// The register holds the coefficient shifted left by two bits: 6872 is returned as 1718.
unsigned int EdmNimbraTrigger::getCurrSlopeCoeff()
{
    std::lock_guard<std::recursive_mutex> hold(m_regMutex);
    return m_angEstRegs ? m_angEstRegs->currSlopeCoeff >> 2 : 0;
}

// Reverses the scaling of setupTrigger: 1718 * 50000000 / 4294967295 is about 20.0 Hz.
double EdmNimbraTrigger::getCurrentSpeed()
{
    std::lock_guard<std::recursive_mutex> hold(m_regMutex);
    if (!m_angEstRegs) {
        return 0;
    }
    return static_cast<double>(getCurrSlopeCoeff()) * static_cast<double>(c_tickRate) /
           static_cast<double>(c_coeffScale);
}

// Compares the live reading with the programmed limit and does not consult m_triggering. With a
// limit of zero, a reading of zero also passes.
bool EdmNimbraTrigger::isTriggering()
{
    std::lock_guard<std::recursive_mutex> hold(m_regMutex);
    return m_angEstRegs && getCurrSlopeCoeff() >= m_angEstRegs->minSlopeCoeff;
}

// Pulses bit 11, set and then cleared. The lock keeps these read-modify-write steps from undoing a
// control change made by setupTrigger or endTrigger.
void EdmNimbraTrigger::resetCtrlRegIrq()
{
    std::lock_guard<std::recursive_mutex> hold(m_regMutex);
    if (!m_angEstRegs) {
        return;
    }
    m_angEstRegs->control = m_angEstRegs->control | c_irqAck;
    m_angEstRegs->control = m_angEstRegs->control & ~c_irqAck;
}

void EdmNimbraTrigger::setIrqHandler(std::function<void()> handler)
{
    std::lock_guard<std::recursive_mutex> hold(m_handlerMutex);
    m_handler = std::move(handler);
}

void EdmNimbraTrigger::resetIrqHandler()
{
    std::lock_guard<std::recursive_mutex> hold(m_handlerMutex);
    m_handler = nullptr;
}

// Ends the thread but leaves the registers and m_triggering as they are, so a later deinit still
// switches the trigger off.
bool EdmNimbraTrigger::stopIrqHandler()
{
    std::thread running;
    {
        std::lock_guard<std::recursive_mutex> hold(m_regMutex);
        if (!m_irqThread.joinable()) {
            return false;
        }
        m_irqStop.store(true);
        running = std::move(m_irqThread);
    }
    running.join();
    return true;
}

} // namespace tgx
