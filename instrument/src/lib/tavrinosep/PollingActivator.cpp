/*
 * Paces a polling loop with two pairs of flag and condition variable. waitForActivation() sleeps
 * until its deadline or until activate() sets the first flag; messageSent() sets the second, on
 * which the delay thread, if there is one, rests for the reply delay and then calls activate().
 */
#include "tavrinosep/PollingActivator.h"

#include "tavutil/TavUtil.h"

#include <cerrno>
#include <ctime>
#include <exception>
#include <iostream>

namespace tgx::tavrinosep {

PollingActivator::PollingActivator(std::chrono::milliseconds period) : m_periodMs(period.count()) {}

PollingActivator::PollingActivator(std::chrono::milliseconds period, std::chrono::microseconds replyDelay)
    : m_periodMs(period.count()), m_replyDelay(replyDelay)
{
    m_delayThread = std::thread([this] { delayLoop(); });
}

PollingActivator::~PollingActivator()
{
    if (!m_delayThread.joinable()) {
        return;
    }
    m_cancelled.store(true);
    {
        // Taking the mutex keeps the notification from falling between the thread's check of the
        // flag and its sleep, which would leave join() waiting.
        std::lock_guard<std::mutex> hold(m_sentMutex);
        m_sentCondition.notify_all();
    }
    try {
        m_delayThread.join();
    } catch (const std::exception& error) {
        std::cout << "Caught exception: " << error.what() << std::endl;
    } catch (...) {
        std::cout << "Caught unknown exception" << std::endl;
    }
}

bool PollingActivator::waitForActivation()
{
    if (m_cancelled.load()) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_periodMs.load());
    {
        std::unique_lock<std::mutex> hold(m_activationMutex);
        m_activationCondition.wait_until(hold, deadline, [this] { return m_activated; });
        // Cleared under the lock, so several activations before one wait count as one.
        m_activated = false;
    }
    return !m_cancelled.load();
}

void PollingActivator::cancel()
{
    m_cancelled.store(true);
}

void PollingActivator::activate()
{
    std::lock_guard<std::mutex> hold(m_activationMutex);
    m_activated = true;
    m_activationCondition.notify_all();
}

void PollingActivator::messageSent()
{
    std::lock_guard<std::mutex> hold(m_sentMutex);
    m_sent = true;
    m_sentCondition.notify_all();
}

void PollingActivator::setPollingPeriod(std::chrono::milliseconds period)
{
    m_periodMs.store(period.count());
    // A waiter has its deadline fixed from the old period; waking it lets the next wait use the
    // new one.
    activate();
}

void PollingActivator::delayLoop()
{
    TavUtil::setCurrentThreadName("PADelayLoop");
    while (true) {
        {
            std::unique_lock<std::mutex> hold(m_sentMutex);
            m_sentCondition.wait(hold, [this] { return m_sent || m_cancelled.load(); });
            if (m_cancelled.load()) {
                return;
            }
            m_sent = false;
        }
        if (m_replyDelay.count() > 0) {
            // 1500000 microseconds become 1 s and 500000000 ns.
            timespec rest{static_cast<time_t>(m_replyDelay.count() / 1000000),
                          static_cast<long>((m_replyDelay.count() % 1000000) * 1000)};
            // An interrupted nanosleep stores the time left in rest, so the loop resumes instead
            // of starting over.
            while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
            }
        }
        activate();
    }
}

} // namespace tgx::tavrinosep
