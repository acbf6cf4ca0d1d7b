/*
 * Simulates a sensor on a thread of its own. Each round computes a value, announces it to
 * DataRoad, pushes it as a sample and then reports the push. The caller of stop() shares stop_
 * with that thread under mutex_, and stopped_ cuts the wait between two readings short.
 */
#include "Sensor.h"

#include "DataRoad.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>

#include <cmath>
#include <exception>

namespace arvolt {
namespace example {

namespace {

char const* const sensorName = "room";

double celsiusOf(std::uint32_t number)
{
    // Swings between 18.5 and 25.5, rounded to two decimals: number 1 gives 22 + 3.5 * sin(0.25) =
    // 22.8659, so 22.87.
    return std::round((22.0 + 3.5 * std::sin(number / 4.0)) * 100.0) / 100.0;
}

} // namespace

Sensor::Sensor(HistoryStream& readings, std::string run, DataRoad& road)
    : readings_(readings), run_(std::move(run)), road_(road), caller_(CallerId::generate())
{
}

Sensor::~Sensor()
{
    stop();
}

void Sensor::start()
{
    thread_ = std::thread([this] { loop(); });
}

void Sensor::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Sensor::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto next = std::chrono::steady_clock::now();
    for (std::uint32_t number = 1; !stop_; ++number) {
        // The push runs unlocked, so stop() can set the flag meanwhile; its join then waits for
        // that push to finish.
        lock.unlock();
        push(number);
        lock.lock();
        // The pace of the sensor, not a wait for a state.
        next += interval;
        // The deadline grows from the last one and not from now, so the time a push takes does not
        // add up.
        stopped_.wait_until(lock, next, [this] { return stop_; });
    }
}

void Sensor::push(std::uint32_t number)
{
    double const celsius = celsiusOf(number);
    core::streamcore::Sample sample(readings_.streamType());
    sample.Set(sample.EntryId("Run"), run_);
    sample.Set(sample.EntryId("Number"), 0, static_cast<unsigned>(number));
    sample.Set(sample.EntryId("Sensor"), std::string(sensorName));
    sample.Set(sample.EntryId("Celsius"), 0, celsius);
    road_.readingPushing(number, sensorName, celsius);
    try {
        readings_.pushNew(sample, caller_);
        road_.readingPushed();
    } catch (std::exception const& e) {
        road_.say("Reading #" + std::to_string(number) + " could not be pushed: " + e.what());
    }
}

} // namespace example
} // namespace arvolt
