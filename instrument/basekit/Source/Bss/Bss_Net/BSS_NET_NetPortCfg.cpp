/*
 * Copies, compares, stores and reloads the configuration of a network port. The order of the store
 * calls is the format itself, so a reader has to take the fields in the sequence in which they
 * were written. NetPortCfgT handles its two mode fields and then passes the same store to its
 * client part and its server part. Three read paths cover three layouts, and the caller picks the
 * one that fits the data. Fields that a layout lacks keep the value they had before the read.
 */
#include "Bss/Bss_Net/BSS_NET_NetPortCfg.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace BSS::NET {

namespace {

constexpr uint8_t c_uiMainVersion = 1;
constexpr uint8_t c_uiSubVersion = 1;
// The wide name is stored by byte count, not by character count: 17 characters of 4 bytes on Linux
// make 68 bytes. Changing either size changes the stored layout.
constexpr unsigned int c_uiWideNameBytes = c_uiWideNameSize * sizeof(wchar_t);

// Accepts 1.0 and 1.1, while the writers emit 1.1. A 1.0 block ends one field earlier: the
// client's lacks the receive timeout, the server's lacks the connection priority.
bool knownVersion(uint8_t main, uint8_t sub)
{
    return main == 1 && (sub == 0 || sub == 1);
}

// Stores a 16-bit length that counts the closing zero, then that many bytes. "abc" gives length 4
// and four bytes, an empty name gives length 1 and a single zero. The search for the end stops at
// 255, so the length stays within 256 even when the field holds no zero.
void writeName(BSS::BIO::PersistencyI& store, const char* name)
{
    const std::size_t length = ::strnlen(name, c_uiNameSize - 1);
    store.outUint16_t(static_cast<unsigned short>(length + 1), "unSvrNameLen");
    std::vector<char> bytes(name, name + length);
    bytes.push_back('\0');
    store.outString(bytes.data(), static_cast<unsigned int>(bytes.size()), "");
}

// A stored name of n bytes: a length above the field keeps its first 255 bytes and skips the rest, and
// the field always ends with its zero.
void readName(BSS::BIO::PersistencyI& store, char* name, unsigned int n)
{
    // A length of 4 keeps 4 bytes, 256 keeps 255 and skips 1, 300 keeps 255 and skips 45. A length
    // of 0 reads nothing and leaves an empty name.
    const unsigned int kept = n < c_uiNameSize ? n : c_uiNameSize - 1;
    if (kept != 0) {
        store.inString(name, kept);
    }
    // The surplus has to be consumed, or the next field would be read from the middle of this
    // name.
    if (n > kept) {
        std::vector<char> skipped(n - kept);
        store.inString(skipped.data(), n - kept);
    }
    // Ends a short name right behind its last byte, so that text left from an earlier, longer
    // value does not show through.
    name[kept < c_uiNameSize ? kept : c_uiNameSize - 1] = '\0';
    name[c_uiNameSize - 1] = '\0';
}

// The oldest layout holds the name at its full width of 256 bytes without a length in front, so
// the read takes the same amount whatever the text.
void readFixedName(BSS::BIO::PersistencyI& store, char* name)
{
    store.inString(name, c_uiNameSize);
    name[c_uiNameSize - 1] = '\0';
}

void readWideName(BSS::BIO::PersistencyI& store, wchar_t* name)
{
    // The read counts bytes, while the index of the closing zero below counts characters.
    store.inStringW(name, c_uiWideNameBytes);
    name[c_uiWideNameSize - 1] = L'\0';
}

} // namespace

NetTcpIpClientCfgT::NetTcpIpClientCfgT()
    : m_szServerName(), m_unServerPort(0), m_eAutoConnect(1), m_ulSpareTimeMs(5000),
      m_ulMaxReceiveTimeoutMs(0)
{
}

void NetTcpIpClientCfgT::Assign(const NetTcpIpClientCfgT& other)
{
    // The whole array of the same size: strncpy's bound would draw a truncation warning.
    std::memcpy(m_szServerName, other.m_szServerName, sizeof m_szServerName);
    m_szServerName[c_uiNameSize - 1] = '\0';
    m_unServerPort = other.m_unServerPort;
    m_eAutoConnect = other.m_eAutoConnect;
    m_ulSpareTimeMs = other.m_ulSpareTimeMs;
    m_ulMaxReceiveTimeoutMs = other.m_ulMaxReceiveTimeoutMs;
}

// The spare time is not written. After a reload it keeps what the reading object held, which is
// 5000 for a newly built one.
int NetTcpIpClientCfgT::serialize2Buffer(BSS::BIO::PersistencyI& store)
{
    store.outUint8_t(c_uiMainVersion, "MainVersion");
    store.outUint8_t(c_uiSubVersion, "SubVersion");
    writeName(store, m_szServerName);
    store.outUint16_t(m_unServerPort, "m_unServerPort");
    store.outUint32_t(m_eAutoConnect, "(uint32_t)m_eAutoConnect");
    store.outUint32_t(m_ulMaxReceiveTimeoutMs, "(uint32_t)m_ulMaxReceiveTimeoutMs");
    return RC_OK;
}

// An unknown version takes just the two version bytes from the store, leaves the members unchanged
// and still returns RC_OK.
int NetTcpIpClientCfgT::deserializeFromBuffer(BSS::BIO::PersistencyI& store)
{
    const uint8_t main = store.inUint8_t();
    const uint8_t sub = store.inUint8_t();
    if (!knownVersion(main, sub)) {
        return RC_OK;
    }
    // The length argument is evaluated before readName runs, so the store yields the length first
    // and the characters after it.
    readName(store, m_szServerName, store.inUint16_t());
    m_unServerPort = store.inUint16_t();
    m_eAutoConnect = store.inUint32_t();
    if (sub == 1) {
        m_ulMaxReceiveTimeoutMs = store.inUint32_t();
    }
    return RC_OK;
}

NetTcpIpServerCfgT::NetTcpIpServerCfgT()
    : m_wszIpDnsName(), m_szServerName(), m_unLocalPort(0), m_uiMaxClients(10), m_ulMaxReceiveTimeoutMs(0),
      m_eConnectionPrio(0), m_ulWriteTimeoutMs(500)
{
}

void NetTcpIpServerCfgT::Assign(const NetTcpIpServerCfgT& other)
{
    // wcsncpy fills the rest of the array with zeros. That matters because operator== compares all
    // 17 characters, not just those before the first zero.
    std::wcsncpy(m_wszIpDnsName, other.m_wszIpDnsName, c_uiWideNameSize);
    m_wszIpDnsName[c_uiWideNameSize - 1] = L'\0';
    // The whole array of the same size: strncpy's bound would draw a truncation warning.
    std::memcpy(m_szServerName, other.m_szServerName, sizeof m_szServerName);
    m_szServerName[c_uiNameSize - 1] = '\0';
    m_unLocalPort = other.m_unLocalPort;
    for (int i = 0; i < NUM_IP_RANGES; ++i) {
        m_aIPRange[i] = other.m_aIPRange[i];
    }
    m_uiMaxClients = other.m_uiMaxClients;
    m_ulMaxReceiveTimeoutMs = other.m_ulMaxReceiveTimeoutMs;
    m_eConnectionPrio = other.m_eConnectionPrio;
    m_ulWriteTimeoutMs = other.m_ulWriteTimeoutMs;
}

// The write timeout is not part of the stored form and keeps its value across a reload.
int NetTcpIpServerCfgT::serialize2Buffer(BSS::BIO::PersistencyI& store)
{
    store.outUint8_t(c_uiMainVersion, "MainVersion");
    store.outUint8_t(c_uiSubVersion, "SubVersion");
    store.outStringW(m_wszIpDnsName, c_uiWideNameBytes, "m_wszIpDnsName");
    writeName(store, m_szServerName);
    store.outUint16_t(m_unLocalPort, "m_unLocalPort");
    store.outUint8_t(m_uiMaxClients, "m_uiMaxClients");
    // The number of ranges goes ahead of the pairs, because the readers take their loop bound from
    // this byte.
    store.outUint8_t(NUM_IP_RANGES, "BSS::NET::NUM_IP_RANGES");
    for (int j = 0; j < NUM_IP_RANGES; ++j) {
        store.openGroup("IP_Range");
        store.outUint32_t(m_aIPRange[j].m_ulIPFrom, "m_aIPRange[j].m_ulIPFrom");
        store.outUint32_t(m_aIPRange[j].m_ulIPTo, "m_aIPRange[j].m_ulIPTo");
        store.closeGroup();
    }
    store.outUint32_t(m_ulMaxReceiveTimeoutMs, "m_ulMaxReceiveTimeoutMs");
    store.outUint32_t(m_eConnectionPrio, "m_eConnectionPrio");
    return RC_OK;
}

// Common to the current layout and the 01 layout, beginning behind the version bytes that just the
// current one has. A stored count of 1 fills the first range and leaves the other two as they
// were.
void NetTcpIpServerCfgT::readNamesPortAndRanges(BSS::BIO::PersistencyI& store)
{
    readWideName(store, m_wszIpDnsName);
    readName(store, m_szServerName, store.inUint16_t());
    m_unLocalPort = store.inUint16_t();
    m_uiMaxClients = store.inUint8_t();
    const uint8_t count = store.inUint8_t();
    // Pairs beyond the third are left unread, as the stored form has always done.
    for (int i = 0; i < count && i < NUM_IP_RANGES; ++i) {
        m_aIPRange[i].m_ulIPFrom = store.inUint32_t();
        m_aIPRange[i].m_ulIPTo = store.inUint32_t();
    }
}

int NetTcpIpServerCfgT::deserializeFromBuffer(BSS::BIO::PersistencyI& store)
{
    const uint8_t main = store.inUint8_t();
    const uint8_t sub = store.inUint8_t();
    if (!knownVersion(main, sub)) {
        return RC_OK;
    }
    readNamesPortAndRanges(store);
    // Present in both 1.0 and 1.1 here, unlike in the client block, where 1.0 has no receive
    // timeout.
    m_ulMaxReceiveTimeoutMs = store.inUint32_t();
    if (sub == 1) {
        m_eConnectionPrio = store.inUint32_t();
    }
    return RC_OK;
}

// The 01 layout has no version bytes and ends after the ranges, so the receive timeout and the
// connection priority are not touched.
int NetTcpIpServerCfgT::deserializeFromBuffer01(BSS::BIO::PersistencyI& store)
{
    readNamesPortAndRanges(store);
    return RC_OK;
}

// Differs from the 01 layout in the server name, which takes a fixed 256 bytes with no length
// ahead of it.
int NetTcpIpServerCfgT::deserializeFromBuffer00(BSS::BIO::PersistencyI& store)
{
    readWideName(store, m_wszIpDnsName);
    readFixedName(store, m_szServerName);
    m_unLocalPort = store.inUint16_t();
    m_uiMaxClients = store.inUint8_t();
    const uint8_t count = store.inUint8_t();
    for (int i = 0; i < count && i < NUM_IP_RANGES; ++i) {
        m_aIPRange[i].m_ulIPFrom = store.inUint32_t();
        m_aIPRange[i].m_ulIPTo = store.inUint32_t();
    }
    return RC_OK;
}

int NetDnsServerCfgT::serialize2Buffer(BSS::BIO::PersistencyI& store)
{
    store.outUint32_t(m_ulIpV4DnsServerAddr1, "m_ulIpV4DnsServerAddr1");
    store.outUint32_t(m_ulIpV4DnsServerAddr2, "m_ulIpV4DnsServerAddr2");
    return RC_OK;
}

int NetDnsServerCfgT::deserializeFromBuffer(BSS::BIO::PersistencyI& store)
{
    m_ulIpV4DnsServerAddr1 = store.inUint32_t();
    m_ulIpV4DnsServerAddr2 = store.inUint32_t();
    return RC_OK;
}

// Mode 0 is neither the client's 1 nor one of the server's 2 and 3, so a default configuration
// asks for no connection.
NetPortCfgT::NetPortCfgT() : m_behaviourMode(1), m_eMode(0) {}

// The parts are built with their defaults first and then filled by Assign, which renews the
// closing zero of each name.
NetPortCfgT::NetPortCfgT(const NetPortCfgT& other)
    : SerializableI(), m_behaviourMode(other.m_behaviourMode), m_eMode(other.m_eMode)
{
    m_oClientCfg.Assign(other.m_oClientCfg);
    m_oServerCfg.Assign(other.m_oServerCfg);
}

NetPortCfgT& NetPortCfgT::operator=(const NetPortCfgT& other)
{
    if (this != &other) {
        m_behaviourMode = other.m_behaviourMode;
        m_eMode = other.m_eMode;
        m_oClientCfg.Assign(other.m_oClientCfg);
        m_oServerCfg.Assign(other.m_oServerCfg);
    }
    return *this;
}

// Assigns a newly built object, so the default values are kept in the constructors alone.
void NetPortCfgT::init()
{
    *this = NetPortCfgT();
}

// The char names are compared up to their first zero, so leftover bytes behind it do not count.
// The comparison includes the spare time and the write timeout, although neither is stored.
bool NetPortCfgT::operator==(const NetPortCfgT& o) const
{
    const NetTcpIpClientCfgT& c = m_oClientCfg;
    const NetTcpIpClientCfgT& oc = o.m_oClientCfg;
    const NetTcpIpServerCfgT& s = m_oServerCfg;
    const NetTcpIpServerCfgT& os = o.m_oServerCfg;
    bool equal = m_behaviourMode == o.m_behaviourMode && m_eMode == o.m_eMode &&
                 std::strncmp(c.m_szServerName, oc.m_szServerName, c_uiNameSize) == 0 &&
                 c.m_unServerPort == oc.m_unServerPort && c.m_eAutoConnect == oc.m_eAutoConnect &&
                 c.m_ulSpareTimeMs == oc.m_ulSpareTimeMs &&
                 c.m_ulMaxReceiveTimeoutMs == oc.m_ulMaxReceiveTimeoutMs &&
                 std::wmemcmp(s.m_wszIpDnsName, os.m_wszIpDnsName, c_uiWideNameSize) == 0 &&
                 std::strncmp(s.m_szServerName, os.m_szServerName, c_uiNameSize) == 0 &&
                 s.m_unLocalPort == os.m_unLocalPort && s.m_uiMaxClients == os.m_uiMaxClients &&
                 s.m_ulMaxReceiveTimeoutMs == os.m_ulMaxReceiveTimeoutMs &&
                 s.m_eConnectionPrio == os.m_eConnectionPrio && s.m_ulWriteTimeoutMs == os.m_ulWriteTimeoutMs;
    for (int i = 0; equal && i < NUM_IP_RANGES; ++i) {
        equal = s.m_aIPRange[i].m_ulIPFrom == os.m_aIPRange[i].m_ulIPFrom &&
                s.m_aIPRange[i].m_ulIPTo == os.m_aIPRange[i].m_ulIPTo;
    }
    return equal;
}

int NetPortCfgT::serialize2Buffer(BSS::BIO::PersistencyI& store)
{
    store.outUint32_t(m_eMode, "getMode()");
    store.outUint32_t(m_behaviourMode, "(uint32_t)m_behaviourMode");
    m_oClientCfg.serialize2Buffer(store);
    m_oServerCfg.serialize2Buffer(store);
    return RC_OK;
}

void NetPortCfgT::readModes(BSS::BIO::PersistencyI& store)
{
    m_eMode = store.inUint32_t();
    m_behaviourMode = store.inUint32_t();
}

int NetPortCfgT::deserializeFromBuffer(BSS::BIO::PersistencyI& store)
{
    readModes(store);
    m_oClientCfg.deserializeFromBuffer(store);
    m_oServerCfg.deserializeFromBuffer(store);
    return RC_OK;
}

// In this layout the client block still carries its version bytes, while the server block does
// not.
int NetPortCfgT::deserializeFromBuffer01(BSS::BIO::PersistencyI& store)
{
    readModes(store);
    m_oClientCfg.deserializeFromBuffer(store);
    m_oServerCfg.deserializeFromBuffer01(store);
    return RC_OK;
}

// Here the client block has no version bytes either: a fixed-width name, the port and one flag,
// with no receive timeout.
int NetPortCfgT::deserializeFromBuffer00(BSS::BIO::PersistencyI& store)
{
    readModes(store);
    readFixedName(store, m_oClientCfg.m_szServerName);
    m_oClientCfg.m_unServerPort = store.inUint16_t();
    // The flag becomes 1 or 0, the two values that mean retry after a pause and do not reconnect.
    m_oClientCfg.m_eAutoConnect = store.inBool() ? 1 : 0;
    m_oServerCfg.deserializeFromBuffer00(store);
    return RC_OK;
}

} // namespace BSS::NET
