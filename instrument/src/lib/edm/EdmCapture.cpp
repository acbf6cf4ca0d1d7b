/*
 * Runs captures through a DMA device node. initialize() opens the device and then, buffer by
 * buffer, has allocCapture() obtain and map memory and startCapture() queue it, so all buffers are
 * queued before waitTimeout() is first useful. After a completion, getVAddrAt() gives access to a
 * buffer's data and startCaptureAt() queues that buffer again. The file descriptor is the state:
 * -1 means uninitialised, and both terminate() and a failed initialize() go back to it.
 */
#include "edm/EdmCapture.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <sys/select.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace tgx {

namespace {

const char* const c_device = "/dev/rangedma0";
const char* const c_source = "src/lib/edm/EdmCapture";
const auto c_error = tavrinoLogger::ERROR;
const auto c_warn = tavrinoLogger::WARN;

// The device's requests (type 'C') and the allocation record, 32-bit words as the board's kernel has.
constexpr unsigned long TAV_IOC_FB_ALLOC = 0x800C4300ul;
// This request takes the DMA address itself as its argument; the other two take a pointer to a
// record or a word.
constexpr unsigned long TAV_IOC_CAPTURE = 0x80044302ul;
constexpr unsigned long TAV_IOC_XFER_COUNT = 0x80044303ul;

// Shared with the driver: three 32-bit words make the 12 bytes (0x0C) encoded in the size field of
// TAV_IOC_FB_ALLOC, so field widths and order must not change.
struct AllocRequest
{
    std::uint32_t size;
    std::uint32_t dma;
    std::uint32_t kernel;
};

} // namespace

EdmCapture::EdmCapture(TavrinoLogger& logger) : m_logger(logger), m_memMap(logger, c_device) {}

EdmCapture::~EdmCapture()
{
    terminate();
}

void EdmCapture::initialize(unsigned int captures)
{
    if (isInit()) {
        return;
    }
    if (captures == 0) {
        throw std::invalid_argument(
            assertion::text("not (capsCnt == 0)", "Zero captures not allowed", c_source, 86));
    }
    // Too large a count is reduced, not refused: asking for 25 gives 20 buffers, with valid
    // indexes 0 to 19.
    if (captures > c_maxCaptures) {
        m_logger.log(c_warn, "initialize", "Reducing to from %zu captures to maximum %i",
                     static_cast<std::size_t>(captures), static_cast<int>(c_maxCaptures));
        captures = c_maxCaptures;
    }
    // Must be set before the loop, because allocCapture() throws once m_segs holds m_capsCnt
    // entries.
    m_capsCnt = captures;
    m_fd = devio::open(c_device, O_RDWR);
    if (m_fd < 0) {
        // Saved first, since the logging call may overwrite errno before the exception is built.
        const int error = errno;
        m_logger.log(c_error, "initialize", "Could not open(%i) device: %s", error, c_device);
        throw std::system_error(error, std::generic_category(), "open() failed");
    }
    // Declared outside the try block so that the handler can log which buffer failed.
    std::size_t i = 0;
    try {
        for (i = 0; i < m_capsCnt; ++i) {
            allocCapture();
            startCapture(reinterpret_cast<void const*>(static_cast<std::uintptr_t>(m_segs.back().start)));
        }
    } catch (...) {
        m_logger.log(c_error, "initialize", "Initialize capture[%zu] failed", i);
        // Setup is all or nothing: one failed buffer drops the earlier ones too and leaves
        // isInit() false, so initialize() can be called again.
        m_segs.clear();
        devio::close(m_fd);
        m_fd = -1;
        throw;
    }
}

bool EdmCapture::allocCapture()
{
    if (!isInit()) {
        throw std::runtime_error(assertion::text("isInit()", "EdmCapture not initialized", c_source, 123));
    }
    if (m_segs.size() == m_capsCnt) {
        throw std::length_error(
            assertion::text("not (m_segs.size() == m_capsCnt)", "Capture count size reached", c_source, 124));
    }
    AllocRequest request{c_bufferSize, 0, 0};
    if (devio::ioctl(m_fd, TAV_IOC_FB_ALLOC, &request) != 0) {
        const int error = errno;
        m_logger.log(c_error, "allocCapture", "ioctl TAV_IOC_FB_ALLOC failed(%i) fd:%i addr:%p", error, m_fd,
                     static_cast<void*>(&request));
        throw std::system_error(error, std::generic_category(), "ioctl() failed");
    }
    const SystemMemMap::MemorySegment segment{request.dma, c_bufferSize};
    // Recorded before mapping, so initialize() finds the new segment at the back of the list when
    // it queues it.
    m_segs.push_back(segment);
    return m_memMap.mapSegment(segment);
}

void EdmCapture::startCapture(void const* dmaAddress) const
{
    if (!isInit()) {
        throw std::runtime_error(assertion::text("isInit()", "EdmCapture not initialized", c_source, 161));
    }
    if (devio::ioctl(m_fd, TAV_IOC_CAPTURE, reinterpret_cast<unsigned long>(dmaAddress)) != 0) {
        m_logger.log(c_error, "startCapture", "ioctl TAV_IOC_CAPTURE failed(%i) fd:%i addr:%p", errno, m_fd,
                     dmaAddress);
        throw std::runtime_error("Start capture with ioctl failed @[src/lib/edm/EdmCapture:168]");
    }
}

void EdmCapture::startCaptureAt(unsigned int i) const
{
    if (i >= m_capsCnt) {
        throw std::out_of_range(
            assertion::text("not (i >= m_capsCnt)", "Capture index out of range", c_source, 35));
    }
    startCapture(reinterpret_cast<void const*>(static_cast<std::uintptr_t>(m_segs.at(i).start)));
}

void* EdmCapture::getVAddrAt(unsigned int i) const
{
    return m_memMap.getVirtualAddr(m_segs.at(i));
}

int EdmCapture::waitTimeout(std::chrono::seconds const& timeout) const
{
    if (!isInit()) {
        m_logger.log(c_error, "waitTimeout", "EdmCapture not initialized");
        return -1;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_fd, &readable);
    const auto seconds = static_cast<unsigned long long>(timeout.count());
    // The timeout is kept in 32 bits of whole seconds; zero makes select() poll and return at
    // once.
    timeval limit{static_cast<time_t>(static_cast<std::uint32_t>(seconds)), 0};
    const int ready = devio::select(m_fd + 1, &readable, nullptr, nullptr, &limit);
    if (ready < 0) {
        m_logger.log(c_error, "waitTimeout", "select()");
        return -1;
    }
    if (ready == 0) {
        m_logger.log(c_warn, "waitTimeout", "No data within %llu seconds", seconds);
        return -1;
    }
    // Readiness only says that something completed; the value returned to the caller comes from
    // this second request. A failure here gives -1 like a timeout does, but without a log entry.
    std::uint32_t count = 0;
    if (devio::ioctl(m_fd, TAV_IOC_XFER_COUNT, &count) != 0) {
        return -1;
    }
    return static_cast<int>(count);
}

void EdmCapture::terminate()
{
    if (isInit()) {
        m_segs.clear();
        devio::close(m_fd);
        m_fd = -1;
    }
}

} // namespace tgx
