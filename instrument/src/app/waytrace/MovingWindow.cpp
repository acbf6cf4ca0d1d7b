/*
 * Keeps a running sum for the mean and recomputes the squared deviations on each add.
 */
#include "MovingWindow.h"

#include <cmath>

namespace tgx {

void MovingWindow::add(float value)
{
    if (m_values.size() >= c_size) {
        m_sum -= m_values.front();
        m_values.pop_front();
    }
    m_values.push_back(value);
    m_sum += value;
    const double n = static_cast<double>(m_values.size());
    m_mean = m_sum / n;
    // The n - 1 divisor needs two values; until then the deviation stays 0.
    if (m_values.size() > 1) {
        double squares = 0.0;
        for (const float v : m_values) {
            squares += (v - m_mean) * (v - m_mean);
        }
        m_stddev = std::sqrt(squares / (n - 1));
    }
}

} // namespace tgx
