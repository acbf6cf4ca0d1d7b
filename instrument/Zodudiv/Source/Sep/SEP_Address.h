/*
 * A small value type that keeps a node id and a channel id together with a flag telling whether
 * they were ever set. The flag comes from the two-id constructor alone and counts in comparison,
 * so an address built from 255 and 255 is valid and differs from the default one.
 */
#pragma once

namespace SEP {

constexpr unsigned char INVALID_NODE_ID = 255;
constexpr unsigned char INVALID_CHANNEL_ID = 255;

// A node and channel id pair; the default one is invalid.
class AddressC
{
public:
    AddressC() = default;
    AddressC(unsigned char nodeId, unsigned char channelId)
        : m_bValid(true), m_ucNodeId(nodeId), m_ucChannelId(channelId)
    {
    }
    virtual ~AddressC() = default;
    AddressC(const AddressC&) = default;
    AddressC& operator=(const AddressC&) = default;

    unsigned char getNodeId() const { return m_ucNodeId; }
    unsigned char getChannelId() const { return m_ucChannelId; }
    bool isValid() const { return m_bValid; }
    bool operator==(const AddressC& other) const
    {
        return m_bValid == other.m_bValid && m_ucNodeId == other.m_ucNodeId &&
               m_ucChannelId == other.m_ucChannelId;
    }
    bool operator!=(const AddressC& other) const { return !(*this == other); }

private:
    bool m_bValid = false;
    unsigned char m_ucNodeId = INVALID_NODE_ID;
    unsigned char m_ucChannelId = INVALID_CHANNEL_ID;
};

} // namespace SEP
