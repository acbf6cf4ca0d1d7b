#pragma once

#include <cstddef>
#include <deque>

namespace tgx {

// The last 50 values of one signal with their mean and sample standard deviation.
class MovingWindow
{
public:
    static constexpr std::size_t c_size = 50;

    void add(float value);
    std::size_t size() const { return m_values.size(); }
    double mean() const { return m_mean; }
    double stddev() const { return m_stddev; }

private:
    std::deque<float> m_values;
    double m_sum = 0.0;
    double m_mean = 0.0;
    double m_stddev = 0.0;
};

} // namespace tgx
