#pragma once

#include <Poco/BasicEvent.h>

#include <atomic>
#include <string>

namespace arvolt {
namespace mqtt2 {

class IStatistics
{
public:
    virtual ~IStatistics() = default;
    virtual void reportPublishSuccess(std::string const& topic) = 0;
    virtual void reportPublishFailure(std::string const& topic) = 0;
};

// Counts failed publishes; a success takes one back. When the failures reach the tolerance the
// event fires on the reporting thread and the count starts again.
class StatisticsBase : public IStatistics
{
public:
    Poco::BasicEvent<void> toleranceReached;

    explicit StatisticsBase(unsigned int tolerance);

    void reportPublishSuccess(std::string const& topic) override;
    void reportPublishFailure(std::string const& topic) override;

    unsigned int failures() const;

private:
    unsigned int tolerance_;
    std::atomic<unsigned int> failures_; // publishes run on every pushing thread
};

} // namespace mqtt2
} // namespace arvolt
