#pragma once

#include "mmap/SystemMemMap.h"

#include <chrono>
#include <vector>

namespace tgx {

class TavrinoLogger;

// The user side of the capture DMA device: 64 KiB buffers allocated in the driver, mapped at their DMA
// address, queued for capture and waited for one completion at a time. One thread uses it.
class EdmCapture
{
public:
    static constexpr unsigned int c_bufferSize = 0x10000;
    static constexpr unsigned int c_maxCaptures = 20;

    explicit EdmCapture(TavrinoLogger& logger);
    ~EdmCapture();
    EdmCapture(const EdmCapture&) = delete;
    EdmCapture& operator=(const EdmCapture&) = delete;

    void initialize(unsigned int captures);
    bool allocCapture();
    void startCapture(void const* dmaAddress) const;
    void startCaptureAt(unsigned int i) const;
    void* getVAddrAt(unsigned int i) const;
    int waitTimeout(std::chrono::seconds const& timeout) const;
    void terminate();
    bool isInit() const { return m_fd != -1; }

private:
    TavrinoLogger& m_logger;
    int m_fd = -1;
    unsigned int m_capsCnt = 0;
    std::vector<SystemMemMap::MemorySegment> m_segs;
    SystemMemMap m_memMap;
};

} // namespace tgx
