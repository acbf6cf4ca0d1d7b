/*
 * Test probes that append what a port delivers to a mutex-guarded buffer: notifications as pairs
 * of integers, read data as one continuous byte string. Reading returns a copy and clears nothing,
 * so later calls repeat the earlier content.
 */
#pragma once

#include "Bss/Bss_Bio/BSS_BIO_ReadConsumer.h"
#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Keeps every (param, code) pair a port's subject publishes, in order.
class NotificationRecorder : public BSS::TSK::ObserverC
{
public:
    using EventsT = std::vector<std::pair<int, int>>;

    void update(int param, int code, const boost::shared_ptr<BSS::TSK::MsgObjectI>&) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The message object is dropped; only the two integers are kept.
        m_events.emplace_back(param, code);
    }
    bool isSynchron() override { return true; }
    EventsT events()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    EventsT m_events;
};

// Keeps every byte a reader hands to its consumers.
class DataSink : public BSS::BIO::ReadConsumerC
{
public:
    void procReadData(const unsigned char* data, unsigned short length) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The explicit length keeps zero bytes in the data. The boundaries between calls are lost:
        // blocks of 3 and 5 bytes read back as 8.
        m_data.append(reinterpret_cast<const char*>(data), length);
    }
    std::string data()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_data;
    }

private:
    std::mutex m_mutex;
    std::string m_data;
};

} // namespace testsupport
