#pragma once

namespace MAL::TIM {

// Answers whether a periodic sample is due at a given millisecond time.
class RateC
{
public:
    static constexpr unsigned int c_ulMaxSystemRate = 50;

    RateC() = default;
    explicit RateC(unsigned int period);

    unsigned int getRate() const { return m_uiPeriod; }
    void setRate(unsigned int period) { m_uiPeriod = period; }
    bool isNextSample(unsigned int now);
    void resetSample() { m_bStarted = false; }
    static unsigned int getMaxSystemRate() { return c_ulMaxSystemRate; }

private:
    unsigned int m_uiPeriod = 0;
    unsigned int m_uiLast = 0;
    bool m_bStarted = false;
};

} // namespace MAL::TIM
