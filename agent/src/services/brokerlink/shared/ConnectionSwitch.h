#pragma once

#include <Poco/AtomicCounter.h>
#include <Poco/Mutex.h>

namespace arvolt {

// The switch of both connectors' connection tasks: the connection is enabled and disabled under
// one mutex, and an enabled connection that is up is closed and opened again when too many
// publishes failed. What switching does is each task's own.
class ConnectionSwitch
{
public:
    virtual ~ConnectionSwitch() = default;

    void enableConnection(bool enable)
    {
        Poco::Mutex::ScopedLock lock(enableMutex_);
        doEnableConnection(enable);
    }

protected:
    // Under the mutex.
    virtual void doEnableConnection(bool enable) = 0;

    // Closes and opens the connection again when it is enabled and `up` tells that it is up.
    template <class Up> void reconnectIfUp(Up const& up)
    {
        Poco::Mutex::ScopedLock lock(enableMutex_);
        if (enabled_ != 0 && up()) {
            doEnableConnection(false);
            doEnableConnection(true);
        }
    }

    Poco::AtomicCounter enabled_;

private:
    Poco::Mutex enableMutex_;
};

} // namespace arvolt
