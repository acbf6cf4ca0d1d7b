#pragma once

namespace BSS::BIO {

// When a decoder must decode: after a byte count (-1 no limit, 0 reached) or at a trigger byte.
class ReadLimitsC
{
public:
    ReadLimitsC() = default;
    ReadLimitsC(short count, short trigger);
    ReadLimitsC(const ReadLimitsC& other) = default;
    ReadLimitsC& operator=(const ReadLimitsC& other) = default;

    void mergeLimits(const ReadLimitsC& other);
    void mergeLimits(short count, const unsigned char (*set)[32]);
    bool isTriggerSetEmpty() const;
    bool isTrigger(unsigned char value) const
    {
        return (m_aucTriggers[value >> 3] & (1u << (value & 7))) != 0;
    }
    bool operator<(const ReadLimitsC& other) const;

    short getCount() const { return m_sCount; }
    void setCount(short count) { m_sCount = count; }
    void addTrigger(unsigned char value)
    {
        m_aucTriggers[value >> 3] |= static_cast<unsigned char>(1u << (value & 7));
    }

private:
    short m_sCount = -1;
    unsigned char m_aucTriggers[32] = {};
};

} // namespace BSS::BIO
