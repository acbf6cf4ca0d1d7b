/*
 * Detects when time enters a new period; the first call merely sets the starting point.
 */
#include "Mal/Mal_Tim/MAL_TIM_Rate.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"

namespace MAL::TIM {

RateC::RateC(unsigned int period) : m_uiPeriod(period)
{
    if (period % c_ulMaxSystemRate != 0) {
        SYS_Assert("ulRate % c_ulMaxSystemRate == 0", 0, 0, "Zodudiv/Source/Mal/Mal_Tim/MAL_TIM", 69);
    }
}

bool RateC::isNextSample(unsigned int now)
{
    if (!m_bStarted) {
        m_uiLast = now;
        m_bStarted = true;
        return false;
    }
    if (m_uiPeriod == 0) {
        return false;
    }
    // Comparing period numbers catches skipped multiples: with period 100, going from 190 to 210
    // changes 1 to 2.
    if (now % m_uiPeriod == 0 || now / m_uiPeriod != m_uiLast / m_uiPeriod) {
        m_uiLast = now;
        return true;
    }
    return false;
}

} // namespace MAL::TIM
