#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Mal/Mal_Uti/MAL_HAL_Connection.h"
#include "tavrinosep/RepeatLimiter.h"

#include <atomic>
#include <functional>

namespace tgx {
class TavrinoLogger;
}

namespace tgx::tavrinosep {

// The master side of the I2C link: sends frames of the transmit ring in writes of at most 128 bytes and
// drains the slave's queue into the receive ring.
class I2CMasterConnectionC : public MAL::HAL::ConnectionC
{
public:
    static constexpr unsigned int c_failed = 0x200001a;
    static constexpr unsigned int c_maxWrite = 128;
    static constexpr unsigned int c_maxMessage = 4096;
    static constexpr unsigned char c_stored = 0x06;
    static constexpr unsigned char c_acknowledge = 0x04;

    // The bytes of the bus; both calls move one transaction and answer the count, negative on failure.
    class ReadWriteI
    {
    public:
        virtual ~ReadWriteI() = default;
        virtual int write(unsigned char* data, unsigned int length) = 0;
        virtual int read(unsigned char* buffer, unsigned int length) = 0;
    };

    class DummyReadWrite : public ReadWriteI
    {
    public:
        int write(unsigned char*, unsigned int) override { return -1; }
        int read(unsigned char*, unsigned int) override { return -1; }
    };

    I2CMasterConnectionC(TavrinoLogger& logger, MAL::UTI::RingBufferC& transmit,
                         MAL::UTI::RingBufferC& receive, std::function<void()> callback);
    I2CMasterConnectionC(TavrinoLogger& logger, MAL::UTI::RingBufferC& transmit,
                         MAL::UTI::RingBufferC& receive, ReadWriteI& transport,
                         std::function<void()> callback);
    ~I2CMasterConnectionC() override;

    int send() override;
    unsigned int sendFrame();
    // Drains the slave's queue; one poll takes at most what the receive ring holds, and ends early (with
    // 0) between two messages when polling was cancelled or a frame waits to be sent.
    unsigned int poll();
    // Every later poll ends before its next message.
    void cancel();

private:
    bool acknowledge();
    // Logs a failure text of the poll at ERROR, paced by its limiter.
    void logPaced(RepeatLimiter& limiter, const char* text);

    DummyReadWrite m_dummy;
    ReadWriteI* m_transport;
    BSS::TSK::MutexC m_mutex;
    TavrinoLogger& m_logger;
    std::function<void()> m_callback;
    std::atomic<bool> m_cancelled{false};
    // Senders waiting for the mutex: a poll lets them take it first.
    std::atomic<unsigned> m_sendersWaiting{0};
    RepeatLimiter m_bailouts;
    RepeatLimiter m_readErrors;
};

} // namespace tgx::tavrinosep
