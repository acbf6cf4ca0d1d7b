#pragma once

#include "tavrinosep/Activator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tgx::tavrinosep {

// Activates once per polling period, or earlier when activated. With a reply delay, a thread of its own
// activates that long after each sent message, so the reply is fetched without waiting a whole period.
class PollingActivator : public Activator
{
public:
    explicit PollingActivator(std::chrono::milliseconds period);
    PollingActivator(std::chrono::milliseconds period, std::chrono::microseconds replyDelay);
    ~PollingActivator() override;
    PollingActivator(const PollingActivator&) = delete;
    PollingActivator& operator=(const PollingActivator&) = delete;

    bool waitForActivation() override;
    // A waiter returns false at the end of its current period.
    void cancel() override;
    void activate();
    void messageSent();
    void setPollingPeriod(std::chrono::milliseconds period);

private:
    void delayLoop();

    std::atomic<long long> m_periodMs;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_activationMutex;
    std::condition_variable m_activationCondition;
    bool m_activated = false;
    std::mutex m_sentMutex;
    std::condition_variable m_sentCondition;
    bool m_sent = false;
    std::chrono::microseconds m_replyDelay{0};
    std::thread m_delayThread;
};

} // namespace tgx::tavrinosep
