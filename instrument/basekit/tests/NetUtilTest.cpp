/*
 * Runs the IPv4, net mask, port and e-mail helpers through a table of named checks, then tests a
 * reference-counted descriptor handle and the defaults, copies and comparisons of network
 * configuration items. The handle test works on a real pipe and asks the system whether the
 * descriptor is still open, rather than trusting the handle's own answer. Error output goes into a
 * capture that gathers lines over its lifetime, so the silent case has to run before the one that
 * reports.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Net/BSS_NET_NetAdapterItems.h"
#include "Bss/Bss_Net/BSS_NET_NetUtil.h"
#include "Bss/Bss_Os/BSS_OS_Handle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

using namespace BSS::NET;
using testsupport::CaptureScope;

TEST(NetUtil, HelperChecks)
{
    // Holds callables instead of results, so a helper runs inside the loop below and its answer is
    // compared next to its case name.
    const struct
    {
        const char* name;
        std::function<bool()> check;
        bool expected;
    } cases[] = {
        {"four numbers make the address",
         [] { return inet_addr(192, 168, 0, 3) == inet_addr("192.168.0.3"); }, true},
        {"wide text", [] { return inet_addr(StringC(L"10.0.0.1")) == inet_addr(10, 0, 0, 1); }, true},
        {"first number is the lowest byte", [] { return inet_addr(1, 2, 3, 4) == 0x04030201u; }, true},
        {"swap", [] { return inet_swap_bytes(0x01020304u) == 0x04030201u; }, true},
        {"zero allowed", [] { return isValidIPAddr("0.0.0.0", true); }, true},
        {"zero refused", [] { return isValidIPAddr("0.0.0.0", false); }, false},
        {"class D refused", [] { return isValidIPAddr("224.0.0.1", true); }, false},
        {"class C kept", [] { return isValidIPAddr("223.1.1.1", false); }, true},
        {"three numbers", [] { return isValidIPAddr("1.2.3", true); }, false},
        {"letters", [] { return isValidIPAddr("a.b.c.d", true); }, false},
        {"null text", [] { return isValidIPAddr(nullptr, true); }, false},
        {"numeric first byte 0", [] { return isValidIPAddr(inet_addr(0, 1, 1, 1), false); }, false},
        {"mask", [] { return isValidNetMask("255.255.255.0"); }, true},
        {"all ones mask", [] { return isValidNetMask("255.255.255.255"); }, false},
        {"empty mask", [] { return isValidNetMask(""); }, false},
        {"port 0", [] { return isValidPort(0); }, false},
        {"port 1", [] { return isValidPort(1); }, true},
        {"port 65534", [] { return isValidPort(65534); }, true},
        {"port 65535", [] { return isValidPort(65535); }, false},
        {"one-letter local part", [] { return isValidEmail("a@b.c"); }, true},
        {"quoted space", [] { return isValidEmail("\"a b\"@example.org"); }, true},
        {"quoted then dotted", [] { return isValidEmail("\"a\\\"b\".c@example.org"); }, true},
        {"final full stop", [] { return isValidEmail("a@example.org."); }, true},
        {"domain without full stop", [] { return isValidEmail("a@localhost"); }, false},
        {"local part ends with a full stop", [] { return isValidEmail("a.@b.c"); }, false},
        {"empty local part", [] { return isValidEmail("@b.c"); }, false},
        {"domain starts with a full stop", [] { return isValidEmail("a@.b.c"); }, false},
        {"two full stops", [] { return isValidEmail("a@b..c"); }, false},
        {"unquoted space", [] { return isValidEmail("a b@c.d"); }, false},
        {"no at sign", [] { return isValidEmail("ab.c"); }, false},
        {"unterminated quote", [] { return isValidEmail("\"ab@c.d"); }, false},
        {"empty", [] { return isValidEmail(""); }, false},
        {"empty domain", [] { return isValidEmail("a@"); }, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, c.check()) << c.name;
    }
    char text[16];
    inet_ntoa_b(inet_addr(255, 254, 253, 252), text);
    EXPECT_STREQ("255.254.253.252", text);
    EXPECT_EQ(std::wstring(L"10.1.2.3"), inet_ntow(inet_addr(10, 1, 2, 3)));
    // The text is copied into a std::wstring within the same expression, so it would be copied in
    // time even if the call returned a temporary.
    EXPECT_EQ(std::wstring(L"10.1.2.3"),
              std::wstring(static_cast<const wchar_t*>(inet_ntoa_b(inet_addr(10, 1, 2, 3)))));
}

TEST(SharedHandle, TheLastCopyClosesTheDescriptorOnce)
{
    int fds[2];
    // ASSERT stops the test here on failure, because fds would otherwise be used uninitialised.
    ASSERT_EQ(0, ::pipe(fds));
    ::close(fds[1]);
    {
        // Takes over the raw descriptor; the test itself does not close fds[0], so a later close
        // must come from the handles.
        BSS::OS::SharedFdHandle first(fds[0]);
        EXPECT_TRUE(first.isValid());
        BSS::OS::SharedFdHandle copy = first;
        EXPECT_EQ(2, first.useCount());
        // Overwriting first gives up one of the two references. F_GETFD succeeds on an open
        // descriptor, so a result other than -1 shows that copy keeps it open.
        first = BSS::OS::SharedFdHandle();
        EXPECT_FALSE(first.isValid());
        EXPECT_NE(-1, ::fcntl(fds[0], F_GETFD)) << "a copy still holds it";
        EXPECT_EQ(fds[0], copy.get());
    }
    // Nothing may open a descriptor between the end of the block and this check: the system hands
    // out the lowest free number, and a reused one would look as if it were still open.
    EXPECT_EQ(-1, ::fcntl(fds[0], F_GETFD)) << "closed with the last copy";

    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    {
        // Both handles end inside this block, so a close attempted by either destructor would
        // already be in the log when it is checked.
        BSS::OS::SharedFdHandle none(-1);
        BSS::OS::SharedFdHandle copy = none;
    }
    EXPECT_TRUE(capture.consumer().lines().empty()) << "-1 closes nothing and reports nothing";
    // The second close of the same number fails with EBADF. The expected text includes the
    // position of the assertion in its source file, so moving that assertion changes this
    // expectation.
    BSS::OS::CheckedFdCloseInvalidFd(fds[0]); // already closed
    EXPECT_EQ((std::vector<std::string>{
                  "<<ASSERT at Source/Bss/Bss_Os/BSS_OS_Handle(29): !\"close() failed! errno=" +
                  std::to_string(EBADF) + "\">>\n"}),
              capture.consumer().lines());
}

TEST(NetAdapterItems, DefaultsCopiesAndComparisons)
{
    RndisAdapterConfigItemC rndis;
    EXPECT_EQ(inet_addr("192.168.254.2"), rndis.m_ulIpAddress);
    EXPECT_EQ(inet_addr("255.255.255.0"), rndis.m_ulSubnetMask);
    EXPECT_TRUE(rndis.isFlag2Set());
    EXPECT_FALSE(rndis.m_bFlag1);
    // Puts in a different address first, so that setDefault has something to restore.
    rndis.m_ulIpAddress = inet_addr("10.0.0.1");
    rndis.setDefault();
    EXPECT_EQ(inet_addr("192.168.254.2"), rndis.m_ulIpAddress);

    EthernetAdapterConfigItemC ethernet;
    WlanAdapterConfigItemC wlan;
    BluetoothPanAdapterConfigItemC pan;
    EXPECT_EQ(inet_addr("192.168.0.3"), ethernet.m_ulIpAddress);
    EXPECT_EQ(-1, ethernet.m_lValue);
    EXPECT_TRUE(StringC(L"Personal Ad-hoc Network") == pan.m_oNetworkName);
    EXPECT_TRUE(StringC(L"Wlan Network") == wlan.m_oNetworkName);
    EXPECT_FALSE(static_cast<GenericNetworkAdapterConfigItemC&>(wlan) == ethernet);
    // The casts pick the base class operators, which accept items of different adapter types.
    // Equality holds afterwards, yet wlan still answers with its own adapter name below, so the
    // name is not part of what is assigned.
    static_cast<GenericNetworkAdapterConfigItemC&>(wlan) = ethernet;
    EXPECT_TRUE(static_cast<GenericNetworkAdapterConfigItemC&>(wlan) == ethernet);
    EXPECT_TRUE(StringC(L"OWL221A1") == wlan.GetAdapterName());
    EXPECT_TRUE(StringC(L"SMSC91181") == ethernet.GetAdapterName());
    EXPECT_TRUE(StringC(L"RNDISFN1") == rndis.GetAdapterName());
    EXPECT_TRUE(StringC(L"BTPAN1") == pan.GetAdapterName());
    EthernetAdapterConfigItemC copied(ethernet);
    EXPECT_TRUE(copied == ethernet);

    GenericNetworkAdapterStatusItemC a;
    GenericNetworkAdapterStatusItemC b;
    // This value is left out of equality but is still copied: c, built from b, has the 7 as well.
    b.m_ullValue3 = 7;
    EXPECT_TRUE(a == b) << "the third value is not compared";
    b.m_ullValue5 = 1;
    EXPECT_FALSE(a == b);
    GenericNetworkAdapterStatusItemC c(b);
    EXPECT_EQ(7u, c.m_ullValue3);

    GatewayConfigItemC first;
    GatewayConfigItemC second;
    EXPECT_TRUE(first == second);
    // The call answers 0 and makes two equal items differ, so the NAT setting takes part in the
    // comparison.
    EXPECT_EQ(0, first.SetNatEnabled(true));
    EXPECT_FALSE(first == second);
    GeneralNetworkConfigItemC general;
    EXPECT_EQ(2000u, general.m_ulValue);
    EXPECT_EQ(0u, general.m_unValue2);
}
