/*
 * Lays out the trigger's registers and gives the interface to program them and to receive their
 * interrupt. An object owns the interrupt thread and so cannot be copied; the calls go init,
 * setupTrigger, then endTrigger or deinit.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace tgx {

class TavrinoLogger;

// The FPGA's angle-estimation block: fires the front ends at a fixed rate while the fast axis turns
// fast enough, and raises an interrupt on "/dev/uio-laser_safety" that the "EdmIrq" thread serves.
class EdmNimbraTrigger
{
public:
    // Written to the control register as selection - 1. setupTrigger returns false for 0 and
    // throws for other values outside 1 to 3.
    enum NimbraSelection : int { Nimbra1 = 1, Nimbra2 = 2, NimbraBoth = 3 };

    static constexpr std::uintptr_t c_physicalAddress = 0xFF270000;
    static constexpr unsigned int minAllowedFastAxisSpeed = 20;

    // Laid over the mapped page, so the gaps must keep their sizes: one word plus 19 unused ones
    // put minSlopeCoeff at byte 80, which is 0x50.
    struct AngEstRegs
    {
        volatile std::uint32_t control;
        volatile std::uint32_t unused0[19];
        volatile std::uint32_t minSlopeCoeff;
        volatile std::uint32_t unused1[3];
        volatile std::uint32_t currSlopeCoeff;
        volatile std::uint32_t unused2[7];
        volatile std::uint32_t fixedTrigger;
    };

    explicit EdmNimbraTrigger(TavrinoLogger& logger);
    ~EdmNimbraTrigger();
    EdmNimbraTrigger(const EdmNimbraTrigger&) = delete;
    EdmNimbraTrigger& operator=(const EdmNimbraTrigger&) = delete;

    bool init();
    bool mapRegister(void* physicalAddress, void volatile** virtualAddress);
    void acceptZeroFastAxisSpeedForNextSetup();
    bool setupTrigger(NimbraSelection selection, unsigned int samplesPerSecond, unsigned int minSpeedHz);
    bool endTrigger();
    bool deinit();
    unsigned int getCurrSlopeCoeff();
    double getCurrentSpeed();
    bool isTriggering();
    void resetCtrlRegIrq();
    void setIrqHandler(std::function<void()> handler);
    void resetIrqHandler();
    bool stopIrqHandler();

private:
    bool startIrqThread();
    void irqThreadFunc(std::promise<bool>& started);

    // Null until init succeeds; the methods test it before they touch a register.
    AngEstRegs* m_angEstRegs = nullptr;
    std::atomic<bool> m_triggering{false};
    // Recursive because getCurrentSpeed, isTriggering and the failure path of setupTrigger lock it
    // again on the same thread.
    std::recursive_mutex m_regMutex;
    std::recursive_mutex m_handlerMutex;
    std::thread m_irqThread;
    std::atomic<bool> m_irqStop{false};
    std::function<void()> m_handler;
    TavrinoLogger& m_logger;
    bool m_allowZirkSingleZeroLimit = false;
};

static_assert(offsetof(EdmNimbraTrigger::AngEstRegs, minSlopeCoeff) == 0x50);
static_assert(offsetof(EdmNimbraTrigger::AngEstRegs, currSlopeCoeff) == 0x60);
static_assert(offsetof(EdmNimbraTrigger::AngEstRegs, fixedTrigger) == 0x80);

} // namespace tgx
