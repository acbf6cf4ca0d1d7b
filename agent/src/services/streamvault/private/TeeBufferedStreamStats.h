#pragma once

#include "BufferedStreamStats.h"

#include <memory>
#include <mutex>
#include <vector>

namespace arvolt {

// Passes every signal to its members in the order they were added. Members are added on a
// method caller's thread while the worker signals, so the list is guarded; members are never
// removed before the fan-out goes.
class TeeBufferedStreamStats : public BufferedStreamStats
{
public:
    explicit TeeBufferedStreamStats(std::string const& name);
    ~TeeBufferedStreamStats() override;

    void add(std::unique_ptr<BufferedStreamStats> stats);

    void signalNotified() override;
    void signalPushed() override;
    void setupStream(core::streamcore::StreamGroup& group,
                     core::streamcore::StreamTypeRepository const& types) override;

private:
    std::vector<BufferedStreamStats*> members() const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<BufferedStreamStats>> members_;
};

} // namespace arvolt
