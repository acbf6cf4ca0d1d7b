#pragma once

#include "tavdevsim/DeviceModels.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace tavdevsim {

// The capture DMA device ("/dev/rangedma0") in place of its kernel module. Buffers lie in the board's
// memory at their DMA addresses and are mapped through the device at that address; a capture request
// queues one, and a generator thread fills the queued buffers in queue order at a set rate with the
// FPGA's stream. Every filled buffer makes the device readable once; the transfer-count request takes
// that completion (the kernel's poll does), so each wait and count consumes exactly one. An open
// starts afresh (queue, completions and stream), a close frees the buffers.
class CaptureDmaModel : public CharDeviceModel
{
public:
    static constexpr unsigned long c_allocRequest = 0x800C4300ul;
    static constexpr unsigned long c_physRequest = 0x80084301ul;
    static constexpr unsigned long c_captureRequest = 0x80044302ul;
    static constexpr unsigned long c_countRequest = 0x80044303ul;
    static constexpr std::uint32_t c_dmaBase = 0x30000000u;
    static constexpr std::uint32_t c_bufferSize = 0x10000u;
    static constexpr unsigned c_slots = 64;

    // What the FPGA writes: distance items (64-bit big-endian words, an absolute time record first and
    // every 1000 items), 104-byte raw headers of 13 items, or in mixed mode a header and one distance
    // item per measurement with every word B byte-reversed. With the test pattern every word B of a
    // header counts up per front end instead. Headers alternate between the selected front ends.
    enum class Content { Distance, Raw, Mixed };
    struct Stream
    {
        Content content = Content::Distance;
        bool testPattern = false;
        int frontEnds = 3;                       // 1, 2 or both (3)
        std::uint32_t ticksPerMeasurement = 250; // 10 ns ticks between measurements
        std::uint32_t firstCounter = 0xFF0;      // test-pattern word B of each front end's first item
        std::uint64_t firstTime = 0xFFFFF000ull; // time stamp of the first measurement
    };

    CaptureDmaModel();
    ~CaptureDmaModel() override;

    // Binds the calling thread to every CPU but 0 and 1, where the acquisition's producer and capture
    // thread run (to all on a host of two or fewer).
    static void leaveAcquisitionCpus();

    // Take effect at the next open.
    void setStream(const Stream& stream);
    // The stream as the program set up the FPGA: filling waits until it enables the acquisition in the
    // EDM registers, whose data mode, front ends and test mode then choose content, frontEnds and
    // testPattern (the other fields stay the set stream's).
    void setStreamFromRegisters(bool follow);
    // Items per second the generator fills; 0: as fast as buffers are queued.
    void setItemsPerSecond(double rate);
    // Buffers the generator may still fill; negative: no limit.
    void setBudget(long buffers);

    unsigned completed() const;
    std::vector<std::uint32_t> filledAddresses() const;
    std::vector<std::uint32_t> allocatedAddresses() const;
    unsigned refusedCaptures() const;
    // Queued and not yet filled.
    std::size_t queued() const;

    void attach(SimBoard& board) override;
    int ioctl(unsigned long request, unsigned long argument) override;
    int mapFile(off_t& offset) override;
    void opened() override;
    void closed() override;
    int readinessFd() override { return m_ready; }

    // The stream as the FPGA writes it, item by item (8 bytes as they lie in memory).
    class Generator
    {
    public:
        explicit Generator(const Stream& stream);
        void restart();
        std::uint64_t next();
        // The next n items, as next() gives them.
        void fill(std::uint64_t* out, std::size_t n);

    private:
        std::uint64_t distanceItem(bool absolute);
        static constexpr unsigned c_period = 1000; // distance items from one absolute record to the next

        Stream m_stream;
        std::vector<std::uint64_t> m_fields; // a measurement record without its time, per phase
        std::uint64_t m_time = 0;
        unsigned m_item = 0;  // position in the measurement
        unsigned m_phase = 0; // distance items since the last absolute record
        int m_frontEnd = 0;
        std::uint32_t m_counter[2] = {0, 0};
        unsigned m_measurement = 0;
    };

private:
    void run(const std::atomic<bool>& stop);
    bool acquisitionEnabled() const;
    Stream enabledStream() const;
    void drain();
    int physicalOf(std::uint32_t* words) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_ready = -1;
    int m_memory = -1;
    volatile std::uint8_t* m_region = nullptr;
    volatile std::uint8_t* m_edmPage = nullptr;
    Stream m_stream;
    bool m_fromRegisters = false;
    // An open or close since a fill began makes that fill void; the generator restarts at an open.
    unsigned m_epoch = 0;
    bool m_restart = true;
    double m_rate = 0;
    long m_budget = -1;
    bool m_allocated[c_slots] = {};
    std::deque<std::uint32_t> m_queue;
    std::deque<std::uint32_t> m_completions;
    std::vector<std::uint32_t> m_filled;
    std::uint32_t m_lastCount = 0;
    unsigned m_refused = 0;
};

} // namespace tavdevsim
