#pragma once

#include <memory>

namespace arvolt {

class BufferedStreamStats;
class StreamStorage;

// Makes one statistics object per storage.
class BufferedStreamStatsFactory
{
public:
    virtual ~BufferedStreamStatsFactory() = default;
    // The caller owns the result.
    virtual BufferedStreamStats* create(std::weak_ptr<StreamStorage> storage) const = 0;
};

} // namespace arvolt
