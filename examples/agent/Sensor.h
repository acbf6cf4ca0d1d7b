#pragma once

#include <arvolt/streamcore/CallerId.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace arvolt {
class HistoryStream;

namespace example {

class DataRoad;

// A simulated temperature sensor: pushes one numbered reading into the readings stream every half
// second on a thread of its own, slowly swinging around 22 °C and now and then out of the allowed band.
class Sensor
{
public:
    static constexpr std::chrono::milliseconds interval{500};

    Sensor(HistoryStream& readings, std::string run, DataRoad& road);
    // Stops.
    ~Sensor();
    Sensor(Sensor const&) = delete;
    Sensor& operator=(Sensor const&) = delete;

    void start();
    // Returns once the last reading was pushed.
    void stop();

private:
    void loop();
    void push(std::uint32_t number);

    HistoryStream& readings_;
    std::string run_;
    DataRoad& road_;
    CallerId const caller_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace example
} // namespace arvolt
