/*
 * Defines the online state codes and the data classes that describe a network port, each of which
 * can write itself to a store and read itself back. NetPortCfgT combines one client part and one
 * server part under a common mode. The members are public and set directly, so the limits on sizes
 * and values are kept by the code that fills them. The numbered read methods serve older stored
 * layouts.
 */
#pragma once

#include "Bss/Bss_Bio/BSS_BIO_Persistency.h"

#include <cstdint>

namespace BSS::BIO {

// The online states a network port's TCP object publishes.
enum OnlineStateT : uint32_t {
    OFFLINE = 0,
    ONLINE = 1,
    GOING_ONLINE = 3,
    // The client sends this when its idle limit is exceeded, followed at once by OFFLINE.
    RECEIVE_TIMEOUT = 4,
    NEW_CLIENT_CONNECTION_ACCEPTED = 5,
    // Becomes a negative number when the client casts it to int for its notification.
    GOING_ONLINE_FAILED = 0x80000003u
};

} // namespace BSS::BIO

namespace BSS::NET {

constexpr int NUM_IP_RANGES = 3;
// Includes the closing zero, which leaves 255 bytes of text.
constexpr unsigned int c_uiNameSize = 256;
constexpr unsigned int c_uiWideNameSize = 17;

class NetTcpIpClientCfgT : public BSS::BIO::SerializableI
{
public:
    NetTcpIpClientCfgT();
    void Assign(const NetTcpIpClientCfgT& other);
    int serialize2Buffer(BSS::BIO::PersistencyI& store) override;
    int deserializeFromBuffer(BSS::BIO::PersistencyI& store) override;

    char m_szServerName[c_uiNameSize];
    uint16_t m_unServerPort;
    // With 0 the client goes idle when a connection is lost, with 1 it retries after a pause.
    // Another nonzero value makes it reconnect at once after a loss, but a failed attempt then
    // ends in idle.
    uint32_t m_eAutoConnect;
    uint32_t m_ulSpareTimeMs;
    // 0 switches the limit off.
    uint32_t m_ulMaxReceiveTimeoutMs;
};

struct NetIpRangeT
{
    uint32_t m_ulIPFrom = 0;
    uint32_t m_ulIPTo = 0;
};

class NetTcpIpServerCfgT : public BSS::BIO::SerializableI
{
public:
    NetTcpIpServerCfgT();
    void Assign(const NetTcpIpServerCfgT& other);
    int serialize2Buffer(BSS::BIO::PersistencyI& store) override;
    int deserializeFromBuffer(BSS::BIO::PersistencyI& store) override;
    // The server blocks of the two older stored forms.
    virtual int deserializeFromBuffer01(BSS::BIO::PersistencyI& store);
    virtual int deserializeFromBuffer00(BSS::BIO::PersistencyI& store);

    wchar_t m_wszIpDnsName[c_uiWideNameSize];
    char m_szServerName[c_uiNameSize];
    uint16_t m_unLocalPort;
    NetIpRangeT m_aIPRange[NUM_IP_RANGES];
    uint8_t m_uiMaxClients;
    uint32_t m_ulMaxReceiveTimeoutMs;
    uint32_t m_eConnectionPrio;
    uint32_t m_ulWriteTimeoutMs;

private:
    void readNamesPortAndRanges(BSS::BIO::PersistencyI& store);
};

class NetDnsServerCfgT : public BSS::BIO::SerializableI
{
public:
    int serialize2Buffer(BSS::BIO::PersistencyI& store) override;
    int deserializeFromBuffer(BSS::BIO::PersistencyI& store) override;
    bool operator==(const NetDnsServerCfgT& other) const
    {
        return m_ulIpV4DnsServerAddr1 == other.m_ulIpV4DnsServerAddr1 &&
               m_ulIpV4DnsServerAddr2 == other.m_ulIpV4DnsServerAddr2;
    }

    uint32_t m_ulIpV4DnsServerAddr1 = 0;
    uint32_t m_ulIpV4DnsServerAddr2 = 0;
};

// A network port's configuration: its mode and always both a client and a server part.
class NetPortCfgT : public BSS::BIO::SerializableI
{
public:
    NetPortCfgT();
    NetPortCfgT(const NetPortCfgT& other);
    NetPortCfgT& operator=(const NetPortCfgT& other);
    void init();
    bool operator==(const NetPortCfgT& other) const;
    bool operator!=(const NetPortCfgT& other) const { return !(*this == other); }
    int serialize2Buffer(BSS::BIO::PersistencyI& store) override;
    int deserializeFromBuffer(BSS::BIO::PersistencyI& store) override;
    int deserializeFromBuffer01(BSS::BIO::PersistencyI& store);
    int deserializeFromBuffer00(BSS::BIO::PersistencyI& store);

    uint32_t m_behaviourMode;
    // 1 selects the client and 2 or 3 the server.
    uint32_t m_eMode;
    NetTcpIpClientCfgT m_oClientCfg;
    NetTcpIpServerCfgT m_oServerCfg;

private:
    void readModes(BSS::BIO::PersistencyI& store);
};

} // namespace BSS::NET
