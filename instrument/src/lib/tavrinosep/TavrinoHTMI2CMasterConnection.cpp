#include "tavrinosep/TavrinoHTMI2CMasterConnection.h"

#include "Bss/Bss_Tsk/BSS_TSK_CpuRelax.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace tgx::tavrinosep {

using Category = TavrinoLogger::Category;

namespace {

// How long a poll looks for the bus before it sleeps on the mutex.
constexpr auto c_busLook = std::chrono::microseconds(20);

// Holds a basekit mutex for a scope.
class Hold
{
public:
    enum Take { Sleeping, LookingFirst };

    explicit Hold(BSS::TSK::MutexC& mutex, Take take = Sleeping) : m_mutex(mutex)
    {
        if (take == LookingFirst && lookFor()) {
            return;
        }
        m_mutex.acquire();
    }
    ~Hold() { m_mutex.release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    // The slave raises its line within a sender's status read, so the poll it wakes mostly finds the
    // bus about to be let go, and a sender in a burst of commands finds it held by a drain of a few
    // replies: looking for it, yielding to the holder that may wait for this core, spares both threads
    // a sleep and a wake-up.
    bool lookFor()
    {
        const auto until = std::chrono::steady_clock::now() + c_busLook;
        while (!m_mutex.tryLock()) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            for (int i = 0; i < 16; ++i) {
                BSS::TSK::cpuRelax();
            }
            std::this_thread::yield();
        }
        return true;
    }

    BSS::TSK::MutexC& m_mutex;
};

} // namespace

I2CMasterConnectionC::I2CMasterConnectionC(TavrinoLogger& logger, MAL::UTI::RingBufferC& transmit,
                                           MAL::UTI::RingBufferC& receive, std::function<void()> callback)
    : ConnectionC(transmit, receive), m_transport(&m_dummy), m_logger(logger), m_callback(std::move(callback))
{
}

I2CMasterConnectionC::I2CMasterConnectionC(TavrinoLogger& logger, MAL::UTI::RingBufferC& transmit,
                                           MAL::UTI::RingBufferC& receive, ReadWriteI& transport,
                                           std::function<void()> callback)
    : ConnectionC(transmit, receive), m_transport(&transport), m_logger(logger),
      m_callback(std::move(callback))
{
}

I2CMasterConnectionC::~I2CMasterConnectionC() = default;

int I2CMasterConnectionC::send()
{
    return static_cast<int>(sendFrame());
}

unsigned int I2CMasterConnectionC::sendFrame()
{
    ++m_sendersWaiting;
    Hold hold(m_mutex, Hold::LookingFirst);
    --m_sendersWaiting;
    MAL::UTI::RingBufferReadLockC guard(*m_poTransmit);
    const unsigned int nr = guard.getMessageLength();
    if (!(nr > 0)) {
        throw std::logic_error(assertion::shortText(
            "(nr > 0) && \"send() got called because supposedly there's data in the buffer, yet it's not "
            "possible "
            "to retrieve said data. SEP is not expected to generate zero length packets\"",
            "src/lib/tavrinosep/TavrinoHTMI2CMasterConnection", 102));
    }
    unsigned char chunk[c_maxWrite];
    unsigned int remaining = nr;
    while (remaining > 0) {
        const unsigned int step = std::min(remaining, c_maxWrite);
        if (!m_poTransmit->read(chunk, step, true)) {
            return c_failed;
        }
        if (m_transport->write(chunk, step) != static_cast<int>(step)) {
            return c_failed;
        }
        remaining -= step;
    }
    unsigned char status = 0;
    if (m_transport->read(&status, 1) != 1 || status != c_stored) {
        return c_failed;
    }
    if (m_callback) {
        m_callback();
    }
    return 0;
}

bool I2CMasterConnectionC::acknowledge()
{
    unsigned char ack = c_acknowledge;
    return m_transport->write(&ack, 1) == 1;
}

void I2CMasterConnectionC::cancel()
{
    m_cancelled = true;
}

void I2CMasterConnectionC::logPaced(RepeatLimiter& limiter, const char* text)
{
    std::uint64_t leftOut = 0;
    if (!limiter.admit(leftOut)) {
        return;
    }
    if (leftOut == 0) {
        m_logger.log(Category::ERROR, "poll", "%s", text);
        return;
    }
    // The count goes before a closing line end, so the text reads as it always does.
    const std::string line = text;
    const bool lineEnd = !line.empty() && line.back() == '\n';
    m_logger.log(Category::ERROR, "poll", "%s (%llu left out)%s",
                 (lineEnd ? line.substr(0, line.size() - 1) : line).c_str(),
                 static_cast<unsigned long long>(leftOut), lineEnd ? "\n" : "");
}

unsigned int I2CMasterConnectionC::poll()
{
    // A sender that waits for the bus gets it before this poll starts.
    while (m_sendersWaiting.load() != 0 && !m_cancelled.load()) {
        std::this_thread::yield();
    }
    Hold hold(m_mutex, Hold::LookingFirst);
    unsigned char buffer[c_maxMessage];
    const unsigned int bound = m_poReceive->getCapacity();
    unsigned int drained = 0;
    for (;;) {
        if (m_cancelled.load() || m_sendersWaiting.load() != 0 || drained >= bound) {
            return 0;
        }
        unsigned char header[2] = {};
        if (m_transport->read(header, 2) != 2) {
            return c_failed;
        }
        const unsigned int length = static_cast<unsigned int>(header[0] | (header[1] << 8));
        if (length == 0) {
            return acknowledge() ? 0 : c_failed;
        }
        // Every exchange that announced a message ends with the acknowledgement, also when the message
        // cannot be taken, so the slave never takes a later byte for it; such a message is lost.
        MAL::UTI::RingBufferWriteLockC guard(*m_poReceive);
        if (!guard.isStarted()) {
            acknowledge();
            return c_failed;
        }
        if (length > c_maxMessage) {
            logPaced(m_bailouts, "I2CMasterConnection bailout due to too small linbuf leaves slave in "
                                 "inconsistent state wrt this connection");
            acknowledge();
            return c_failed;
        }
        if (m_transport->read(buffer, length) != static_cast<int>(length)) {
            logPaced(m_readErrors, "I2CMasterConnection: error during read leaves slave in inconsistent "
                                   "state wrt this connection\n");
            acknowledge();
            return c_failed;
        }
        m_poReceive->write(buffer, length);
        guard.endWriting();
        drained += length;
        if (!acknowledge()) {
            return c_failed;
        }
    }
}

} // namespace tgx::tavrinosep
