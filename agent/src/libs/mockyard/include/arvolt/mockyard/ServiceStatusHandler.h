#pragma once

#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/Mutex.h>
#include <Poco/Semaphore.h>

namespace arvolt {
namespace testHelper {

// Remembers the "Active" entry of the last status sample and signals each one.
class ServiceStatusHandler
{
public:
    ServiceStatusHandler();
    virtual ~ServiceStatusHandler();

    // Runs on the pushing thread. Signals beyond the semaphore's ten pending ones are dropped: the
    // waiter reads the current state after each signal, so it loses nothing.
    void onServiceStatusChanged(core::streamcore::SubscriptionArgs& args);

    Poco::Mutex mutex;
    Poco::Semaphore semaphore;
    bool active;
};

} // namespace testHelper
} // namespace arvolt
