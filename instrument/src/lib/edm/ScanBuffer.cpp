/*
 * Passes blocks from one writer to one reader through a ring whose size is a power of two, so a
 * position wraps with a mask. The writer waits for space, copies and then moves the write
 * position; the reader waits for data, reads in place through the pointer it is given and frees
 * the bytes with commitRead. Positions change under one mutex, and one condition variable carries
 * the news both ways. After releaseReader, waits for data no longer block until initBuffer clears
 * the flag.
 */
#include "edm/ScanBuffer.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tgx {

namespace {

// The ring starts on a page, as the capture buffers it copies from do: a large copy to a destination
// 16 bytes past a cache line, or a few bytes past its source within a page, takes two to twenty times
// as long as one between aligned buffers.
constexpr std::size_t c_ringAlignment = 4096;
// The extra 4095 bytes leave a full ring after the start is rounded up to a page: an address
// ending in 0x010 moves up by 4080 bytes.
constexpr std::size_t c_allocation = ScanBuffer::c_size + c_ringAlignment - 1;
const auto c_debug = tavrinoLogger::DEBUG;
using Clock = std::chrono::steady_clock;

} // namespace

ScanBuffer::ScanBuffer(TavrinoLogger& logger)
    : m_logger(logger), m_raw(new char[c_allocation]),
      m_data(reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(m_raw.get()) + c_ringAlignment - 1) &
                                     ~static_cast<std::uintptr_t>(c_ringAlignment - 1)))
{
}

void ScanBuffer::initBuffer()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    long page = sysconf(_SC_PAGESIZE);
    if (page < 1) {
        page = 1;
    }
    // One write per page makes the system back the whole ring with memory here, not during the
    // first copies into it.
    for (std::size_t i = 0; i < c_size; i += static_cast<std::size_t>(page)) {
        m_data[i] = 0;
    }
    m_readerReleased = false;
}

void ScanBuffer::releaseReader()
{
    {
        // Set under the lock, so a reader that has just checked the flag is already waiting when
        // the notification comes.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_readerReleased = true;
    }
    m_cv.notify_all();
}

unsigned int ScanBuffer::availableData() const
{
    // The subtraction may wrap, and the mask puts it right: write 0x100 and read 0x3FFFF00 give
    // 0x200 bytes.
    return (m_write.load() - m_read.load()) & c_mask;
}

unsigned int ScanBuffer::availableSpace() const
{
    // One byte stays free, so that equal positions can only mean empty. An empty ring offers
    // 0x3FFFFFF bytes, which makes 1023 blocks of 64 KiB the most it holds.
    return (m_read.load() - m_write.load() - 1) & c_mask;
}

bool ScanBuffer::isDataAvailable() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_read.load() != m_write.load();
}

char* ScanBuffer::getBufferToRead() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_data + m_read.load();
}

void ScanBuffer::commitRead(unsigned int n)
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_read.store((m_read.load() + n) & c_mask);
    }
    m_cv.notify_one();
}

void ScanBuffer::reset()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_read.store(0);
    m_write.store(0);
}

void ScanBuffer::writeData(void const* src, unsigned int count, unsigned int maxTimeToWaitInMs, bool)
{
    // count is in items of 8 bytes: 8192 items are 65536 bytes.
    const unsigned int sizeInTotal = count * 8;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_logger.log(c_debug, "writeData", "waiting for free buffer");
        if (!m_cv.wait_until(lock, Clock::now() + std::chrono::milliseconds(maxTimeToWaitInMs),
                             [this, sizeInTotal] { return availableSpace() >= sizeInTotal; })) {
            throw std::runtime_error(assertion::text("m_cv.wait_for(lock, MS(maxTimeToWaitInMs), [this, "
                                                     "sizeInTotal]() { return availableSpace() >= "
                                                     "sizeInTotal; })",
                                                     "Got timeout (" + std::to_string(maxTimeToWaitInMs) +
                                                         "ms) while waiting to get enough space for writing",
                                                     "src/lib/edm/ScanBuffer", 151));
        }
        m_logger.log(c_debug, "writeData", "got free buffer");
    }
    // Copied without the lock, so the reader takes and commits meanwhile: the one writer's space only
    // grows, and the bytes count as written once the position moves, under the lock.
    std::memcpy(m_data + m_write.load(), src, sizeInTotal);
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_write.store((m_write.load() + sizeInTotal) & c_mask);
    }
    m_cv.notify_one();
}

unsigned int ScanBuffer::waitUntilDataIsAvailable(unsigned int ms) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // The deadline is fixed before the loop, so wake-ups without data do not lengthen the wait. A
    // timeout answers 0 unless data came in at the last moment.
    while (availableData() == 0 && !m_readerReleased) {
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    return availableData();
}

void ScanBuffer::waitUntilEmpty(unsigned int ms) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (availableData() != 0) {
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    // Looked at once more, since the reader may have emptied the ring just as the time ran out.
    // releaseReader does not end this wait.
    if (availableData() != 0) {
        throw std::runtime_error(assertion::text("bufferEmpty",
                                                 "Got timeout (" + std::to_string(ms) +
                                                     "ms) while waiting for buffer to become empty",
                                                 "src/lib/edm/ScanBuffer", 211));
    }
}

void ScanBuffer::logDebugInfo() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_logger.log(c_debug, "logDebugInfo", "addr %p, start: %d, end %d, avail %zd, free %zd",
                 static_cast<void*>(m_data), static_cast<int>(m_read.load()),
                 static_cast<int>(m_write.load()), static_cast<ssize_t>(availableData()),
                 static_cast<ssize_t>(availableSpace()));
}

} // namespace tgx
