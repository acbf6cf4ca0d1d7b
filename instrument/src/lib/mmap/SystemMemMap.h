/*
 * Holds mappings of physical memory and hands out pointers into them. Ranges are mapped at
 * construction or later through mapSegment(), then reached in two ways: getVirtualAddr() accepts
 * any range inside a mapping, while getStruct() wants the start of one. Pointers from both stay
 * valid until unmapSegments() or the destructor runs.
 */
#pragma once

#include "tavutil/Assertion.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tgx {

class TavrinoLogger;

// Windows of physical memory mapped from a memory device, looked up by physical address.
class SystemMemMap
{
public:
    // A physical range of size bytes from start, the end excluded.
    struct MemorySegment
    {
        std::uint32_t start;
        std::uint32_t size;
    };
    // base is the page-aligned address mmap returned, which munmap needs back; virt is where the
    // segment's first byte lies, at or after base.
    struct MappedMemorySegment
    {
        void* base;
        void* virt;
    };

    SystemMemMap(TavrinoLogger& logger, std::string const& device);
    SystemMemMap(TavrinoLogger& logger, std::string const& device,
                 std::vector<MemorySegment> const& segments);
    SystemMemMap(TavrinoLogger& logger, std::vector<MemorySegment> const& segments);
    ~SystemMemMap();
    SystemMemMap(const SystemMemMap&) = delete;
    SystemMemMap& operator=(const SystemMemMap&) = delete;

    bool mapSegment(MemorySegment const& segment);
    bool mapSegments(std::vector<MemorySegment> const& segments);
    void* getVirtualAddr(MemorySegment const& segment) const;
    bool isAddrValid(MemorySegment const& segment) const;
    bool readAddress(void const* physical, std::uint32_t& value) const;
    bool writeAddress(void const* physical, std::uint32_t value);
    void unmapSegments();

    static long getPageSz();
    static std::uint64_t getSegmentUpperBound(MemorySegment const& segment);

    // Views the start of a mapping as a T without constructing one. A segment smaller than T is
    // refused first: 8 bytes for a 12-byte T throws std::invalid_argument. A start that was not
    // mapped, or a mapping shorter than the segment, throws std::runtime_error.
    template <typename T> T* getStruct(MemorySegment const& seg) const
    {
        if (seg.size < sizeof(T)) {
            throw std::invalid_argument(assertion::text(
                "not (seg.size < sizeof(T))",
                "Cannot map to structure. Segment size too small: " + std::to_string(seg.size) + "<" +
                    std::to_string(sizeof(T)),
                "src/lib/mmap/SystemMemMap", 108));
        }
        void* virt = exactMapping(seg);
        if (!virt) {
            throw std::runtime_error(
                assertion::text("virt", "Could not find segment", "src/lib/mmap/SystemMemMap", 121));
        }
        return static_cast<T*>(virt);
    }

private:
    void openDevice(std::string const& device);
    void* exactMapping(MemorySegment const& segment) const;

    TavrinoLogger& m_logger;
    // Keyed by physical start; this order lets a lookup end early.
    std::map<void const*, std::pair<MemorySegment, MappedMemorySegment>> m_mappings;
    int m_fd = -1;
};

} // namespace tgx
