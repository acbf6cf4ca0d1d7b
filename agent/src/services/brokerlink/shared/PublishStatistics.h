#pragma once

#include <Poco/BasicEvent.h>

#include <atomic>
#include <mutex>
#include <string>

namespace arvolt {

class IPublishStatistics
{
public:
    virtual ~IPublishStatistics() = default;
    virtual void reportPublishSuccess(std::string const& topic) = 0;
    virtual void reportPublishFailure(std::string const& topic) = 0;
};

// The publish statistics of both connectors. Counts failed publishes; a success takes one back. When the
// failures reach the tolerance the event fires on the reporting thread and the count starts again.
class PublishStatistics : public IPublishStatistics
{
public:
    Poco::BasicEvent<void> toleranceReached;

    explicit PublishStatistics(unsigned tolerance);

    void reportPublishSuccess(std::string const& topic) override;
    void reportPublishFailure(std::string const& topic) override;

    unsigned failures() const;

private:
    unsigned tolerance_;
    mutable std::mutex mutex_; // publishes run on every pushing thread
    // Changed only under the mutex; read without it, so that a success with nothing to take back
    // costs no lock.
    std::atomic<unsigned> failures_;
};

} // namespace arvolt
