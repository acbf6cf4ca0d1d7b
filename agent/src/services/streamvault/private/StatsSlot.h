#pragma once

#include "BufferedStreamStats.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace arvolt {

// The statistics hook of a storage. The worker reads it while another thread may install a new
// one, so a replaced hook is kept until the slot goes: it may still be signalling.
class StatsSlot
{
public:
    BufferedStreamStats* get() const { return current_.load(std::memory_order_acquire); }

    // Takes ownership.
    void set(BufferedStreamStats* stats)
    {
        std::unique_ptr<BufferedStreamStats> owned(stats);
        std::lock_guard<std::mutex> lock(mutex_);
        if (owned)
            owned_.push_back(std::move(owned));
        current_.store(stats, std::memory_order_release);
    }

private:
    std::atomic<BufferedStreamStats*> current_{nullptr};
    std::mutex mutex_;
    std::vector<std::unique_ptr<BufferedStreamStats>> owned_;
};

} // namespace arvolt
