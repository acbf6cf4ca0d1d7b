#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace BSS::TSK {

// A flag that threads wait for. Automatic reset lets one setEvent release one wait; manual reset releases
// every wait until resetEvent.
class EventC
{
public:
    EventC(bool manualReset, bool initialState);
    virtual ~EventC();
    EventC(const EventC&) = delete;
    EventC& operator=(const EventC&) = delete;

    void setEvent();
    void resetEvent();
    int waitNoException(int timeoutMs) const;
    void wait(int timeoutMs) const;

private:
    const bool m_bManualReset;
    mutable bool m_bSignalled;
    mutable boost::condition_variable_any m_oCondition;
    mutable boost::mutex m_oStateMutex;
};

} // namespace BSS::TSK
