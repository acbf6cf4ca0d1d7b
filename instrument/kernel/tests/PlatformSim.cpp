/*
 * Routes a probe's tav_platform calls to a kshim platform device that logs each acquisition and
 * release and can be told to fail one. The static callbacks find their object through ctx, and
 * map() and unmap() also set and clear the caller's register pointer. events() and
 * releaseOrderFault() work only from the device's log. failEachAcquisition() empties that log
 * before each run, so afterwards both describe the last run alone.
 */
#include "PlatformSim.h"

#include <cstdio>

namespace kerneltest {

namespace {

bool isRelease(kshim_platform_kind kind)
{
    return kind == KSHIM_UNMAP || kind == KSHIM_FREE_IRQ || kind == KSHIM_DEL_DEVICE;
}

// Meant for release kinds only; anything that is not an unmap or a freed interrupt maps to
// KSHIM_ADD_DEVICE.
kshim_platform_kind acquisitionOf(kshim_platform_kind release)
{
    return release == KSHIM_UNMAP      ? KSHIM_MAP
           : release == KSHIM_FREE_IRQ ? KSHIM_REQUEST_IRQ
                                       : KSHIM_ADD_DEVICE;
}

std::string describe(const kshim_platform_event& event)
{
    // Indexed by the event kind, so the order must match kshim_platform_kind.
    static const char* const c_names[] = {"map", "unmap", "irq", "free irq", "device", "del device"};
    const std::string name = c_names[event.kind];
    if (event.kind == KSHIM_ADD_DEVICE || event.kind == KSHIM_DEL_DEVICE) {
        return name;
    }
    return name + " " + std::to_string(event.num);
}

} // namespace

PlatformSim::PlatformSim(void* core, std::vector<kshim_regs*> windows,
                         std::vector<kshim_irq_handler> handlers)
    : m_core(core), m_handlers(std::move(handlers))
{
    kshim_platform_init(&m_device);
    // Windows beyond the device's resource slots are ignored, and slots without a window stay as
    // the init left them.
    for (std::size_t i = 0; i < windows.size() && i < KSHIM_PLATFORM_RESOURCES; ++i) {
        m_device.windows[i] = windows[i];
    }
    m_platform.map = map;
    m_platform.unmap = unmap;
    m_platform.request_irq = requestIrq;
    m_platform.free_irq = freeIrq;
    m_platform.add_device = addDevice;
    m_platform.del_device = delDevice;
    m_platform.ctx = this;
}

void PlatformSim::onRequest(std::function<void(unsigned int num)> action)
{
    m_onRequest = std::move(action);
    // An empty action uninstalls the hook, because calling an empty std::function would throw.
    m_device.on_request = m_onRequest ? requested : nullptr;
    m_device.on_request_ctx = this;
}

void PlatformSim::requested(kshim_platform*, unsigned int num, void* ctx)
{
    static_cast<PlatformSim*>(ctx)->m_onRequest(num);
}

std::vector<std::string> PlatformSim::events() const
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < m_device.nevents; ++i) {
        out.push_back(describe(m_device.events[i]));
    }
    return out;
}

// Replays the log with a stack: acquisitions are pushed, and a release must match the top in kind
// and number. After map 0 and map 1, an unmap 0 gives "unmap 0 while map 1 was the latest held".
// Acquisitions never released are not a fault here.
std::string PlatformSim::releaseOrderFault() const
{
    std::vector<kshim_platform_event> held;
    for (std::size_t i = 0; i < m_device.nevents; ++i) {
        const kshim_platform_event& event = m_device.events[i];
        if (!isRelease(event.kind)) {
            held.push_back(event);
            continue;
        }
        if (held.empty() || held.back().kind != acquisitionOf(event.kind) || held.back().num != event.num) {
            return describe(event) + " while " + (held.empty() ? "nothing" : describe(held.back())) +
                   " was the latest held";
        }
        held.pop_back();
    }
    return std::string();
}

std::vector<std::string> PlatformSim::failEachAcquisition(const std::function<int()>& probe)
{
    std::vector<std::string> faults;
    for (int failing = 0;; ++failing) {
        clearEvents();
        // The value is the number of acquisitions let through before one fails, so 0 fails the
        // first.
        m_device.fail_after = failing;
        const int rc = probe();
        // A count that is not negative was never used up. For a probe with seven acquisitions that
        // is the run with 7, and seven texts are returned.
        if (m_device.fail_after >= 0) {
            // The probe made fewer acquisitions than this: it went through.
            m_device.fail_after = -1;
            return faults;
        }
        std::string fault;
        // The checks go from worst to mildest, and only the first that applies is reported: a
        // failure the probe ignored, then something left held, then the order of release.
        if (rc == 0) {
            fault = "probe succeeded";
        } else if (kshim_platform_held(&m_device) != 0) {
            fault = std::to_string(kshim_platform_held(&m_device)) + " still held";
        } else {
            fault = releaseOrderFault();
        }
        faults.push_back(fault.empty() ? fault
                                       : "acquisition " + std::to_string(failing) + " failing: " + fault);
    }
}

int PlatformSim::map(void* ctx, unsigned int num, tav_regs* regs)
{
    auto* self = static_cast<PlatformSim*>(ctx);
    kshim_regs* window = nullptr;
    const int rc = kshim_platform_map(&self->m_device, num, &window);
    // A failed map leaves the caller's register pointer untouched.
    if (rc == 0) {
        regs->hw = window;
    }
    return rc;
}

void PlatformSim::unmap(void* ctx, unsigned int num, tav_regs* regs)
{
    kshim_platform_unmap(&static_cast<PlatformSim*>(ctx)->m_device, num);
    regs->hw = nullptr;
}

int PlatformSim::requestIrq(void* ctx, unsigned int num)
{
    auto* self = static_cast<PlatformSim*>(ctx);
    // A line without a handler is refused before the device sees it, so it leaves no event and
    // does not use up a planned failure.
    if (num >= self->m_handlers.size()) {
        return -ENODEV;
    }
    return kshim_platform_request_irq(&self->m_device, num, self->m_handlers[num], self->m_core);
}

void PlatformSim::freeIrq(void* ctx, unsigned int num)
{
    kshim_platform_free_irq(&static_cast<PlatformSim*>(ctx)->m_device, num);
}

int PlatformSim::addDevice(void* ctx)
{
    return kshim_platform_add_device(&static_cast<PlatformSim*>(ctx)->m_device);
}

void PlatformSim::delDevice(void* ctx)
{
    kshim_platform_del_device(&static_cast<PlatformSim*>(ctx)->m_device);
}

} // namespace kerneltest
