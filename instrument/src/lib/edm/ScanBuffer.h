#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tgx {

class TavrinoLogger;

// The 64 MiB ring between the capture thread (writer) and the data producer (reader). Blocks are never
// split: the capture path writes and reads at most 64 KiB at a time, which divides the ring. One writer
// and one reader.
class ScanBuffer
{
public:
    static constexpr std::uint32_t c_size = 0x4000000;
    static constexpr std::uint32_t c_mask = c_size - 1;

    explicit ScanBuffer(TavrinoLogger& logger);
    ScanBuffer(const ScanBuffer&) = delete;
    ScanBuffer& operator=(const ScanBuffer&) = delete;

    void initBuffer();
    unsigned int availableData() const;
    unsigned int availableSpace() const;
    bool isDataAvailable() const;
    char* getBufferToRead() const;
    void commitRead(unsigned int n);
    void reset();
    void writeData(void const* src, unsigned int count, unsigned int maxTimeToWaitInMs, bool check);
    // Waits until data is available, ms have passed or the reader's waits are released.
    unsigned int waitUntilDataIsAvailable(unsigned int ms) const;
    // Ends the reader's waits for data at once, now and later, until initBuffer: its reader is stopping.
    void releaseReader();
    void waitUntilEmpty(unsigned int ms) const;
    void logDebugInfo() const;

private:
    TavrinoLogger& m_logger;
    std::unique_ptr<char[]> m_raw;
    char* m_data;
    std::atomic<std::uint32_t> m_read{0};
    std::atomic<std::uint32_t> m_write{0};
    mutable std::condition_variable m_cv;
    mutable std::mutex m_mutex;
    bool m_readerReleased = false;
};

} // namespace tgx
