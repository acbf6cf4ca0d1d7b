/*
 * Merges read limits into the strictest combination: the lowest count and the union of all
 * triggers. The triggers form a set of 256 bits, where value 13 is bit 5 of byte 1.
 */
#include "Bss/Bss_Bio/BSS_BIO_ReadLimits.h"

namespace BSS::BIO {

ReadLimitsC::ReadLimitsC(short count, short trigger) : m_sCount(count)
{
    // A value outside a byte's range, such as -1, adds no trigger.
    if (trigger >= 0 && trigger <= 255) {
        addTrigger(static_cast<unsigned char>(trigger));
    }
}

void ReadLimitsC::mergeLimits(const ReadLimitsC& other)
{
    mergeLimits(other.m_sCount, &other.m_aucTriggers);
}

void ReadLimitsC::mergeLimits(short count, const unsigned char (*set)[32])
{
    if (set != nullptr) {
        for (int i = 0; i < 32; ++i) {
            m_aucTriggers[i] |= (*set)[i];
        }
    }
    // Merging 4 into 10 or into -1 gives 4; a limit already at 0 stays.
    if (count > 0 && (m_sCount == -1 || m_sCount > count)) {
        m_sCount = count;
    }
}

bool ReadLimitsC::isTriggerSetEmpty() const
{
    for (unsigned char byte : m_aucTriggers) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

// Not an ordering for sorting: two sets with different single triggers are each less than the
// other.
bool ReadLimitsC::operator<(const ReadLimitsC& other) const
{
    if (m_sCount != -1 && m_sCount < other.m_sCount) {
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if ((m_aucTriggers[i] & ~other.m_aucTriggers[i]) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace BSS::BIO
