/*
 * Checks the binary form of a port configuration both ways: what serialize2Buffer() writes, and
 * how three readers turn bytes back into a NetPortCfgT. The round trip goes through stored() and
 * readBack(); older and odd records are built by hand with the put helpers. The order of the put
 * calls is the record's layout, so one value missing or too wide shifts everything read after it.
 */
#include "Bss/Bss_Bio/BSS_BIO_Align.h"
#include "Bss/Bss_Bio/BSS_BIO_BinaryPersistency.h"
#include "Bss/Bss_Bio/BSS_BIO_OverflowException.h"
#include "Bss/Bss_Net/BSS_NET_NetPortCfg.h"
#include "Bss/Bss_Net/BSS_NET_NetUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace BSS::NET;
using BSS::BIO::BinaryPersistencyC;
using BSS::BIO::PersistencyI;
using Bytes = std::vector<unsigned char>;

namespace {

NetPortCfgT sampleConfig()
{
    NetPortCfgT cfg;
    cfg.m_eMode = 3;
    cfg.m_behaviourMode = 0;
    std::strcpy(cfg.m_oClientCfg.m_szServerName, "scanner.local");
    cfg.m_oClientCfg.m_unServerPort = 4711;
    cfg.m_oClientCfg.m_eAutoConnect = 2;
    cfg.m_oClientCfg.m_ulMaxReceiveTimeoutMs = 1000;
    std::wcscpy(cfg.m_oServerCfg.m_wszIpDnsName, L"dns-name");
    std::strcpy(cfg.m_oServerCfg.m_szServerName, "127.0.0.1");
    cfg.m_oServerCfg.m_unLocalPort = 10002;
    cfg.m_oServerCfg.m_uiMaxClients = 4;
    // Slots 0 and 2 are filled and slot 1 keeps its default, so the round trip also covers a gap
    // between ranges.
    cfg.m_oServerCfg.m_aIPRange[0] = {inet_addr("127.0.0.2"), inet_addr("127.0.0.3")};
    cfg.m_oServerCfg.m_aIPRange[2] = {inet_addr("10.0.0.1"), inet_addr("10.0.0.9")};
    cfg.m_oServerCfg.m_ulMaxReceiveTimeoutMs = 3000;
    cfg.m_oServerCfg.m_eConnectionPrio = 1;
    return cfg;
}

Bytes stored(NetPortCfgT cfg)
{
    // The record of sampleConfig() takes 154 bytes, far more than the 16 given here, so writing it
    // also makes the store grow.
    BinaryPersistencyC store(16);
    store.open(PersistencyI::MODE_WRITE);
    cfg.serialize2Buffer(store);
    return Bytes(store.getBufferStart(), store.getBufferStart() + store.getUsedSize());
}

// Reads bytes through one of the three readers.
NetPortCfgT readBack(Bytes bytes, int (NetPortCfgT::*reader)(PersistencyI&), NetPortCfgT cfg = NetPortCfgT())
{
    // bytes is a by-value parameter, so the memory handed to the store lives until reading is
    // over. Fields the reader does not touch keep what cfg came in with.
    BinaryPersistencyC store(static_cast<unsigned int>(bytes.size()), bytes.data());
    store.setUsedSize(static_cast<unsigned int>(bytes.size()));
    store.open(PersistencyI::MODE_READ);
    EXPECT_EQ(0, (cfg.*reader)(store));
    return cfg;
}

// Low byte first, whatever the machine's own order: 1000, or 0x3E8, goes out as E8 03 00 00.
void put32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

void put16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// Writes a fixed field of 17 wide characters, 68 bytes where wchar_t has four. At most 16 are
// copied into the zeroed array, so the last stays zero.
void putWideName(Bytes& out, const wchar_t* name)
{
    wchar_t field[17] = {};
    std::wcsncpy(field, name, 16);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(field);
    out.insert(out.end(), bytes, bytes + sizeof(field));
}

// The server block shared by the 01 form and the current form: names, port, clients and the ranges.
void putServerCommon(Bytes& out, const std::string& name, uint16_t nameLength, uint8_t ranges)
{
    putWideName(out, L"w");
    put16(out, nameLength);
    out.insert(out.end(), name.begin(), name.end());
    put16(out, 2000);
    out.push_back(7);
    out.push_back(ranges);
    for (uint8_t i = 0; i < ranges; ++i) {
        // Pair i holds 0x10 + i and 0x20 + i, so a value that lands in the wrong field tells which
        // pair it came from.
        put32(out, 0x10u + i);
        put32(out, 0x20u + i);
    }
}

} // namespace

TEST(NetPortCfg, WrittenAndReadBackEqualButForTheUnstoredTimes)
{
    const NetPortCfgT original = sampleConfig();
    NetPortCfgT changed = original;
    changed.m_oClientCfg.m_ulSpareTimeMs = 1;
    changed.m_oServerCfg.m_ulWriteTimeoutMs = 2;
    EXPECT_FALSE(changed == original);

    NetPortCfgT back = readBack(stored(changed), &NetPortCfgT::deserializeFromBuffer);
    EXPECT_TRUE(back == original) << "spare time and write time-out keep their defaults";
    EXPECT_EQ(5000u, back.m_oClientCfg.m_ulSpareTimeMs);
    EXPECT_EQ(500u, back.m_oServerCfg.m_ulWriteTimeoutMs);

    const Bytes bytes = stored(original);
    // Mode 3 and behaviour 0 take four bytes each, then come the client version 1, 1 and the name
    // length 14: thirteen characters and the closing zero.
    const Bytes head = {3, 0, 0, 0, 0, 0, 0, 0, 1, 1, 14, 0};
    EXPECT_EQ(head, Bytes(bytes.begin(), bytes.begin() + 12));
    EXPECT_EQ(8u + 2 + 2 + 14 + 2 + 4 + 4 + 2 + 68 + 2 + 10 + 2 + 1 + 1 + 24 + 4 + 4, bytes.size());

    NetPortCfgT reset = original;
    reset.init();
    EXPECT_TRUE(reset == NetPortCfgT());
}

TEST(NetPortCfg, OlderFormsAndOddRecords)
{
    // The 01 form: versioned client block, then a server block without versions that ends after the ranges.
    Bytes form01;
    put32(form01, 2);
    put32(form01, 0);
    // A client block of version 1, 0 ends after the auto-connect value; with 1, 1 a receive
    // time-out follows.
    form01.insert(form01.end(), {1, 0});
    put16(form01, 4);
    form01.insert(form01.end(), {'a', 'b', 'c', 0});
    put16(form01, 99);
    put32(form01, 0);
    putServerCommon(form01, std::string("srv\0", 4), 4, 2);
    const NetPortCfgT from01 = readBack(form01, &NetPortCfgT::deserializeFromBuffer01);
    EXPECT_EQ(2u, from01.m_eMode);
    EXPECT_STREQ("abc", from01.m_oClientCfg.m_szServerName);
    EXPECT_EQ(99, from01.m_oClientCfg.m_unServerPort);
    EXPECT_EQ(0u, from01.m_oClientCfg.m_eAutoConnect);
    EXPECT_STREQ("srv", from01.m_oServerCfg.m_szServerName);
    EXPECT_EQ(2000, from01.m_oServerCfg.m_unLocalPort);
    EXPECT_EQ(7, from01.m_oServerCfg.m_uiMaxClients);
    EXPECT_EQ(0x11u, from01.m_oServerCfg.m_aIPRange[1].m_ulIPFrom);
    EXPECT_EQ(0u, from01.m_oServerCfg.m_aIPRange[2].m_ulIPFrom);

    // The 00 form: fixed 256-byte names, terminated in their last byte even when the bytes are not.
    Bytes form00;
    put32(form00, 1);
    put32(form00, 0);
    form00.insert(form00.end(), 256, 'x');
    put16(form00, 81);
    // Auto-connect takes one byte in this form, against four in the later ones.
    form00.push_back(1);
    putWideName(form00, L"wide");
    form00.insert(form00.end(), 256, 'y');
    put16(form00, 82);
    form00.push_back(3);
    form00.push_back(1);
    put32(form00, 5);
    put32(form00, 6);
    const NetPortCfgT from00 = readBack(form00, &NetPortCfgT::deserializeFromBuffer00);
    EXPECT_EQ(std::string(255, 'x'), from00.m_oClientCfg.m_szServerName);
    EXPECT_EQ(std::string(255, 'y'), from00.m_oServerCfg.m_szServerName);
    EXPECT_EQ(81, from00.m_oClientCfg.m_unServerPort);
    EXPECT_EQ(1u, from00.m_oClientCfg.m_eAutoConnect);
    EXPECT_EQ(std::wstring(L"wide"), from00.m_oServerCfg.m_wszIpDnsName);
    EXPECT_EQ(5u, from00.m_oServerCfg.m_aIPRange[0].m_ulIPFrom);

    // Four ranges: the fourth pair's bytes are read as the receive time-out and the priority.
    Bytes four;
    put32(four, 3);
    put32(four, 1);
    four.insert(four.end(), {9, 9}); // an unknown client version: the block stops after its versions
    four.insert(four.end(), {1, 1});
    putServerCommon(four, std::string("n\0", 2), 2, 4);
    const NetPortCfgT fromFour = readBack(four, &NetPortCfgT::deserializeFromBuffer);
    EXPECT_STREQ("", fromFour.m_oClientCfg.m_szServerName) << "the client block kept its values";
    // The reader takes three pairs, i = 0 to 2. The fourth holds 0x13 and 0x23, which land in the
    // two fields after the ranges.
    EXPECT_EQ(0x13u, fromFour.m_oServerCfg.m_ulMaxReceiveTimeoutMs);
    EXPECT_EQ(0x23u, fromFour.m_oServerCfg.m_eConnectionPrio);

    // A client block of main version 2: its remaining bytes are read as the server block.
    Bytes skipped;
    put32(skipped, 3);
    put32(skipped, 1);
    skipped.insert(skipped.end(), {2, 0});
    // These two are read as the server's version. With 1, 0 the server block ends after the
    // receive time-out, so the 77 is its last value.
    skipped.insert(skipped.end(), {1, 0});
    putServerCommon(skipped, std::string("s\0", 2), 2, 3);
    put32(skipped, 77);
    EXPECT_EQ(77u,
              readBack(skipped, &NetPortCfgT::deserializeFromBuffer).m_oServerCfg.m_ulMaxReceiveTimeoutMs);
}

TEST(NetPortCfg, LongStoredNamesKeepTheirFirst255BytesAndSkipTheRest)
{
    Bytes bytes;
    put32(bytes, 1);
    put32(bytes, 1);
    bytes.insert(bytes.end(), {1, 1});
    // Of 300 bytes, 255 are kept. The other 45 must still be read past, or the port would be taken
    // from the middle of the name.
    put16(bytes, 300);
    bytes.insert(bytes.end(), 300, 'q');
    put16(bytes, 8080);
    put32(bytes, 1);
    put32(bytes, 250);
    bytes.insert(bytes.end(), {1, 1});
    putServerCommon(bytes, std::string("z\0", 2), 2, 3);
    put32(bytes, 0);
    put32(bytes, 0);
    const NetPortCfgT cfg = readBack(bytes, &NetPortCfgT::deserializeFromBuffer);
    EXPECT_EQ(std::string(255, 'q'), cfg.m_oClientCfg.m_szServerName);
    EXPECT_EQ(8080, cfg.m_oClientCfg.m_unServerPort) << "the rest of the name was skipped";
    EXPECT_EQ(250u, cfg.m_oClientCfg.m_ulMaxReceiveTimeoutMs);

    // Twelve bytes come before the name, so only 8 of its promised 300 are left. Running out of
    // data throws instead of giving a result code.
    Bytes cut(bytes.begin(), bytes.begin() + 20);
    BinaryPersistencyC store(static_cast<unsigned int>(cut.size()), cut.data());
    store.setUsedSize(static_cast<unsigned int>(cut.size()));
    store.open(PersistencyI::MODE_READ);
    NetPortCfgT partial;
    EXPECT_THROW(partial.deserializeFromBuffer(store), BSS::BIO::OverflowExceptionC);
}
