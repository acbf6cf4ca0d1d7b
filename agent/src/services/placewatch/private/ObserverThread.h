#pragma once

#include <arvolt/service/ServiceForward.h>

#include <Poco/Runnable.h>
#include <Poco/Semaphore.h>
#include <Poco/Thread.h>
#include <Poco/Util/Timer.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace arvolt {

class ServiceRepository;

// Runs the REST requests one after another: each signal of its semaphore is one pending request.
// A failed request is reported and signalled again after the retry delay.
class ObserverThread : public Poco::Runnable
{
public:
    ObserverThread(std::string request, std::string service, std::uint64_t retryMs,
                   core::streamcore::StreamTypeRepository& types, ServiceRepository& services,
                   ServiceStatusHelper* status);
    // Wakes the thread, waits for it to end and drops a pending retry.
    ~ObserverThread() override;

    // One more pending request; -6 in the status when the semaphore refuses.
    void signal();
    void run() override;

private:
    void call();
    void onRetry(Poco::Util::TimerTask& task);
    void reschedule();

    Poco::Thread thread_;
    Poco::Semaphore semaphore_;
    std::string request_;
    std::string service_;
    std::uint64_t retryMs_;
    core::streamcore::StreamTypeRepository& types_;
    ServiceRepository& services_;
    ServiceStatusHelper* status_;
    std::atomic<bool> running_;
    Poco::Util::Timer timer_;
};

// Makes observer threads with the agent's repositories and the service's status helper.
class ObserverThreadFactory
{
public:
    ObserverThreadFactory(core::streamcore::StreamTypeRepository& types, ServiceRepository& services);
    virtual ~ObserverThreadFactory();

    void setStatusHelper(ServiceStatusHelper* status);
    ServiceRepository& services() const { return services_; }
    ObserverThread* create(std::string const& request, std::string const& service,
                           std::uint64_t retryMs) const;

private:
    core::streamcore::StreamTypeRepository& types_;
    ServiceRepository& services_;
    ServiceStatusHelper* status_;
};

} // namespace arvolt
