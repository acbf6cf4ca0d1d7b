/*
 * Maps ranges of physical memory through a device descriptor and translates physical addresses
 * into pointers. mapSegment() widens a range to a page boundary, maps it and records both the page
 * address and the address of the range itself. Reads and writes look their address up in that
 * record and fail when no mapping covers it. The record also supplies the lengths needed for
 * unmapping, so it is cleared only after each range has been unmapped.
 */
#include "mmap/SystemMemMap.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tgx {

using Category = TavrinoLogger::Category;

namespace {

// Turns a physical address into a map key and a %p argument; the result is not a pointer to
// dereference.
const void* physical(std::uint64_t address)
{
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
}

} // namespace

SystemMemMap::SystemMemMap(TavrinoLogger& logger, std::string const& device) : m_logger(logger)
{
    openDevice(device);
}

SystemMemMap::SystemMemMap(TavrinoLogger& logger, std::string const& device,
                           std::vector<MemorySegment> const& segments)
    : m_logger(logger)
{
    openDevice(device);
    if (!mapSegments(segments)) {
        // A constructor that throws gets no destructor call, so the descriptor is closed here.
        // mapSegments() has already unmapped its ranges when it answers false.
        devio::close(m_fd);
        throw std::runtime_error(assertion::text("mapSegments(segments)", "Mapping of memory segments failed",
                                                 "src/lib/mmap/SystemMemMap", 17));
    }
}

SystemMemMap::SystemMemMap(TavrinoLogger& logger, std::vector<MemorySegment> const& segments)
    : SystemMemMap(logger, "/dev/mem", segments)
{
}

SystemMemMap::~SystemMemMap()
{
    unmapSegments();
    if (m_fd >= 0) {
        devio::close(m_fd);
    }
}

void SystemMemMap::openDevice(std::string const& device)
{
    m_fd = devio::open(device.c_str(), O_RDWR);
    if (m_fd < 0) {
        m_logger.log(Category::ERROR, "SystemMemMap", "open(%s):%i failed", device.c_str(), errno);
        throw std::runtime_error("Could not open device");
    }
}

long SystemMemMap::getPageSz()
{
    static std::atomic<long> cached{0};
    long size = cached.load();
    // A failed sysconf stores -1, which counts as not cached, so the next call asks again.
    if (size <= 0) {
        size = sysconf(_SC_PAGESIZE);
        cached.store(size);
    }
    return size;
}

std::uint64_t SystemMemMap::getSegmentUpperBound(MemorySegment const& segment)
{
    // Widened before adding: start 0xFFFFF000 with size 0x1000 ends at 0x100000000, which 32 bits
    // would wrap to 0. The bound is exclusive.
    return static_cast<std::uint64_t>(segment.start) + segment.size;
}

bool SystemMemMap::mapSegment(MemorySegment const& segment)
{
    if (segment.size == 0) {
        throw std::invalid_argument(
            assertion::text("seg.size", "Size null not allowed", "src/lib/mmap/SystemMemMap", 110));
    }
    const long page = getPageSz();
    if (page == -1) {
        m_logger.log(Category::ERROR, "mapSegment", "sysconf(_SC_PAGESIZE)");
        return false;
    }
    // mmap needs a page-aligned offset, and the mask relies on the page size being a power of two.
    // With 4096-byte pages, start 0x40001010 and size 0x20 give aligned 0x40001000 and lead 0x10,
    // so 0x30 bytes are mapped and virt is base + 0x10.
    const std::uint64_t aligned = segment.start & ~static_cast<std::uint64_t>(page - 1);
    const std::uint64_t lead = segment.start - aligned;
    void* base = devio::mmap(nullptr, lead + segment.size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd,
                             static_cast<off_t>(aligned));
    if (base == MAP_FAILED) {
        m_logger.log(Category::ERROR, "mapSegment", "mmap failed");
        return false;
    }
    void* virt = static_cast<char*>(base) + lead;
    m_logger.log(Category::DEBUG, "mapSegment", "mapped %zu bytes: %p --> [%p, %p]",
                 static_cast<std::size_t>(segment.size), physical(segment.start), base, virt);
    m_mappings[physical(segment.start)] = {segment, {base, virt}};
    return true;
}

bool SystemMemMap::mapSegments(std::vector<MemorySegment> const& segments)
{
    if (segments.empty()) {
        throw std::invalid_argument(assertion::text("not (segments.empty())", "Segments vector is empty",
                                                    "src/lib/mmap/SystemMemMap", 141));
    }
    for (const auto& segment : segments) {
        if (!mapSegment(segment)) {
            // One failure drops every mapping of the object, including those made by earlier
            // calls.
            unmapSegments();
            return false;
        }
    }
    return true;
}

void* SystemMemMap::getVirtualAddr(MemorySegment const& segment) const
{
    for (const auto& [start, entry] : m_mappings) {
        // The map is ordered by start address, so no later entry can cover the request either.
        if (entry.first.start > segment.start) {
            break;
        }
        // A mapping that ends too early is passed over. For a mapping at 0x1000 of size 0x1000,
        // the request {0x1800, 4} ends at 0x1804, within 0x2000, and yields virt + 0x800.
        if (getSegmentUpperBound(entry.first) >= getSegmentUpperBound(segment)) {
            return static_cast<char*>(entry.second.virt) + (segment.start - entry.first.start);
        }
    }
    return nullptr;
}

bool SystemMemMap::isAddrValid(MemorySegment const& segment) const
{
    return getVirtualAddr(segment) != nullptr;
}

bool SystemMemMap::readAddress(void const* address, std::uint32_t& value) const
{
    const auto start = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
    // All four bytes must lie in one mapping; otherwise the answer is false and value stays
    // untouched.
    void* virt = getVirtualAddr({start, 4});
    if (!virt) {
        return false;
    }
    // Volatile makes the compiler perform this load each time, as device registers can change by
    // themselves.
    value = *static_cast<volatile std::uint32_t*>(virt);
    return true;
}

bool SystemMemMap::writeAddress(void const* address, std::uint32_t value)
{
    const auto start = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
    void* virt = getVirtualAddr({start, 4});
    if (!virt) {
        return false;
    }
    *static_cast<volatile std::uint32_t*>(virt) = value;
    return true;
}

void* SystemMemMap::exactMapping(MemorySegment const& segment) const
{
    const auto it = m_mappings.find(physical(segment.start));
    // The start must match a mapped one exactly, while a request shorter than the mapping is
    // accepted.
    if (it == m_mappings.end() || it->second.first.size < segment.size) {
        return nullptr;
    }
    return it->second.second.virt;
}

void SystemMemMap::unmapSegments()
{
    for (const auto& [start, entry] : m_mappings) {
        // Restores the length given to mmap: virt - base is the lead, so 0x10 + 0x20 gives 0x30
        // again.
        const std::size_t length =
            (static_cast<const char*>(entry.second.virt) - static_cast<const char*>(entry.second.base)) +
            entry.first.size;
        if (munmap(entry.second.base, length) != 0) {
            // A failure is only logged; the entry is still forgotten below.
            m_logger.log(Category::WARN, "unmapSegments", "munmap(%p) failed(%i)", entry.second.base, errno);
        }
    }
    m_mappings.clear();
}

} // namespace tgx
