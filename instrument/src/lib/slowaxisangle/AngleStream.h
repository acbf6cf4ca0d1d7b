#pragma once

#include "slowaxisangle/Host.h"
#include "slowaxisangle/SampleTimestampCombinator.h"
#include "slowaxisangle/SlowAngleBase.h"
#include "slowaxisangle/SlowAxisAngleCounter0.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace SEP {
class ReceivedEventC;
}

namespace tgx::slowaxisangle {

// The slow-axis angle stream: the microcontroller's event 100 (on the SEP worker thread) and counter 0's
// ticks (on the stepping thread) paired into time-stamped samples.
class AngleStream
{
public:
    using Callback = std::function<void(SlowAngleBase::Sample const&)>;
    static constexpr unsigned short c_angleEventId = 100;
    static constexpr unsigned c_payloadSize = 21;

    AngleStream(Host& host, TavrinoLogger& logger);
    ~AngleStream();
    AngleStream(const AngleStream&) = delete;
    AngleStream& operator=(const AngleStream&) = delete;

    // Throws std::runtime_error when the counter cannot be opened.
    void open(Callback callback);
    void close();
    void stop();
    bool isRunning() const;
    // One wait for a tick; false on a failed wait or when the pairing is in its error state.
    bool step();
    bool isCommunicationOk() const;
    double getLastAngle() const;
    void angleMeasurementEvent(SEP::ReceivedEventC& event);

private:
    // What the registered handler reaches: open while the stream is, shut before it goes, so that a late
    // event finds no stream instead of a destroyed one.
    struct Gate
    {
        std::mutex mutex;
        AngleStream* stream = nullptr;
    };
    void shutGate();

    Host& m_host;
    Counter0 m_counter0;
    TavrinoLogger& m_logger;
    std::unique_ptr<SampleTimestampCombinator> m_combinator;
    std::atomic<double> m_lastAngle{-1.0};
    const std::shared_ptr<Gate> m_gate;
};

} // namespace tgx::slowaxisangle
