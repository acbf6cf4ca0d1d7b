#pragma once

#include "kshim/kshim_platform.h"
#include "tav_probe.h"

#include <functional>
#include <string>
#include <vector>

namespace kerneltest {

// A module's platform device in the tests: the calls a probe makes through tav_platform, onto a kshim
// platform device whose memory resources are the test's register blocks and whose interrupt lines call
// the module's handlers with its core.
class PlatformSim
{
public:
    // One handler per interrupt line, in the module's numbering.
    PlatformSim(void* core, std::vector<kshim_regs*> windows, std::vector<kshim_irq_handler> handlers);
    PlatformSim(const PlatformSim&) = delete;
    PlatformSim& operator=(const PlatformSim&) = delete;

    const tav_platform* platform() const { return &m_platform; }
    // What the hardware does the moment a line's handler is installed (raise it, complete a transfer).
    void onRequest(std::function<void(unsigned int num)> action);
    kshim_platform& device() { return m_device; }

    // The acquisitions and releases so far, one word each ("map 0", "irq 1", "device", "unmap 0", ...).
    std::vector<std::string> events() const;
    void clearEvents() { m_device.nevents = 0; }
    // Empty when every release so far gave back the latest acquisition still held; else the first release
    // out of that order.
    std::string releaseOrderFault() const;

    // Runs the probe once with each of its acquisitions failing in turn (the first, the second, ...,
    // until a probe does not reach the failure). Answers, per failed run, the text of what went wrong:
    // a success, something still held or a release out of order; empty texts when all held. The probe
    // that did not fail is left probed.
    std::vector<std::string> failEachAcquisition(const std::function<int()>& probe);

private:
    static int map(void* ctx, unsigned int num, tav_regs* regs);
    static void unmap(void* ctx, unsigned int num, tav_regs* regs);
    static int requestIrq(void* ctx, unsigned int num);
    static void freeIrq(void* ctx, unsigned int num);
    static int addDevice(void* ctx);
    static void delDevice(void* ctx);

    static void requested(kshim_platform* device, unsigned int num, void* ctx);

    void* m_core;
    std::vector<kshim_irq_handler> m_handlers;
    std::function<void(unsigned int num)> m_onRequest;
    kshim_platform m_device;
    tav_platform m_platform;
};

} // namespace kerneltest
