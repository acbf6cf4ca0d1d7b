#include "slowaxisangle/AngleStream.h"

#include "Sep/SEP_Receivable.h"
#include "slowaxisangle/SlowAxisAngleError.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/TavUtil.h"

#include <stdexcept>

namespace tgx::slowaxisangle {

using Category = TavrinoLogger::Category;

// The channel keeps its event handlers in a table without a lock, so the handler is registered once, here,
// before the program polls the host; opening and closing only turn the gate it goes through.
AngleStream::AngleStream(Host& host, TavrinoLogger& logger)
    : m_host(host), m_counter0(logger), m_logger(logger), m_gate(std::make_shared<Gate>())
{
    m_host.getChannel().addEventCallback(c_angleEventId, [gate = m_gate](SEP::ReceivedEventC& event) {
        std::lock_guard<std::mutex> hold(gate->mutex);
        if (gate->stream != nullptr) {
            gate->stream->angleMeasurementEvent(event);
        }
    });
}

AngleStream::~AngleStream()
{
    shutGate();
}

void AngleStream::open(Callback callback)
{
    if (!m_counter0.open()) {
        throw std::runtime_error(assertion::text("m_counter0.open()", "Could not open counter device",
                                                 "src/lib/slowaxisangle/AngleStream", 32));
    }
    m_counter0.clear();
    m_lastAngle.store(-1.0);
    const std::uint64_t period = m_counter0.getPeriod();
    {
        // An event in flight finishes with the old combinator before the new one takes its place.
        std::lock_guard<std::mutex> hold(m_gate->mutex);
        m_combinator = std::make_unique<SampleTimestampCombinator>(period, m_logger, std::move(callback));
        m_gate->stream = this;
    }
    m_counter0.go();
}

void AngleStream::close()
{
    // The handler now does nothing: an event in flight finishes, and none reaches the stream after this.
    shutGate();
    m_counter0.close();
}

void AngleStream::shutGate()
{
    std::lock_guard<std::mutex> hold(m_gate->mutex);
    m_gate->stream = nullptr;
}

void AngleStream::stop()
{
    m_counter0.stop();
}

bool AngleStream::isRunning() const
{
    return m_counter0.isRunning();
}

bool AngleStream::isCommunicationOk() const
{
    return m_host.isOk();
}

double AngleStream::getLastAngle() const
{
    return m_counter0.isRunning() ? m_lastAngle.load() : -1.0;
}

bool AngleStream::step()
{
    std::uint64_t timestamp = 0;
    const int result = m_counter0.waitForIRQ(timestamp);
    if (result == Counter0::Failed) {
        m_logger.log(Category::ERROR, "step", "Got Failed as result for waitForIRQ");
        return false;
    }
    if (result == Counter0::Tick) {
        m_combinator->feedTimestamp(TimestampSample{timestamp, 1});
    }
    // A pairing in its error state pairs nothing more: the stream has failed.
    if (m_combinator->getState() == SampleTimestampCombinator::State::Error) {
        setStringError("%s", SampleTimestampCombinator::errorText(m_combinator->getErrorCode()).c_str());
        return false;
    }
    return true;
}

void AngleStream::angleMeasurementEvent(SEP::ReceivedEventC& event)
{
    TavUtil::setCurrentThreadName("SAMsrEvent");
    auto& lock = event.getReadLock();
    const unsigned size = lock.getRemainingDataSize();
    if (size < c_payloadSize) {
        m_logger.log(Category::ERROR, "angleMeasurementEvent",
                     "angle measurement: payload size 0x%02x too small", size);
        return;
    }
    MCUSample sample;
    unsigned char tick = 0;
    int status = 0;
    if (!lock.readDouble(sample.angle) || !lock.readDouble(sample.aux) || !lock.readUint8(tick) ||
        !lock.readInt32(status)) {
        m_logger.log(Category::ERROR, "angleMeasurementEvent", "error during deserialization");
        return;
    }
    sample.tick = tick;
    sample.status = status;
    m_lastAngle.store(sample.angle);
    m_combinator->feedMCUSample(sample);
}

} // namespace tgx::slowaxisangle
