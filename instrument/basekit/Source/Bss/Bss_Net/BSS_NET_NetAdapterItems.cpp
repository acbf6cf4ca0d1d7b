/*
 * Fills, copies and compares the value items for network adapters and the gateway. Each adapter
 * kind starts from the generic defaults and then overwrites the few fields in which it differs, so
 * the generic init must run first. Copying goes through Assign, which lists the members by hand: a
 * new member has to be added to init, Assign and the comparison, or it is silently left out.
 */
#include "Bss/Bss_Net/BSS_NET_NetAdapterItems.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Net/BSS_NET_NetUtil.h"

namespace BSS::NET {

GenericNetworkAdapterConfigItemC::GenericNetworkAdapterConfigItemC()
{
    // The class name is written out because a virtual call made here could not reach a derived
    // init anyway: the derived part does not exist yet.
    GenericNetworkAdapterConfigItemC::init();
}

GenericNetworkAdapterConfigItemC::GenericNetworkAdapterConfigItemC(
    const GenericNetworkAdapterConfigItemC& other)
{
    // Gives the members defined values before Assign overwrites them; the plain types have no
    // initializers of their own.
    GenericNetworkAdapterConfigItemC::init();
    GenericNetworkAdapterConfigItemC::Assign(other);
}

GenericNetworkAdapterConfigItemC&
GenericNetworkAdapterConfigItemC::operator=(const GenericNetworkAdapterConfigItemC& other)
{
    if (this != &other) {
        // Called virtually, so an Assign override in a derived class would run here, while the
        // copy constructor stays with the generic version.
        Assign(other);
    }
    return *this;
}

void GenericNetworkAdapterConfigItemC::init()
{
    m_bFlag1 = true;
    m_lValue = -1;
    m_ulIpAddress = inet_addr("0.0.0.0");
    m_ulSubnetMask = inet_addr("255.255.255.0");
    m_ulAddress3 = inet_addr("0.0.0.0");
    m_oDnsServers = NetDnsServerCfgT();
    m_oText = ::StringC();
    m_oNetworkName = ::StringC();
    m_bFlag2 = false;
}

void GenericNetworkAdapterConfigItemC::Assign(const GenericNetworkAdapterConfigItemC& other)
{
    m_bFlag1 = other.m_bFlag1;
    m_lValue = other.m_lValue;
    m_ulIpAddress = other.m_ulIpAddress;
    m_ulSubnetMask = other.m_ulSubnetMask;
    m_ulAddress3 = other.m_ulAddress3;
    // Only the two IPv4 server addresses are taken over from the DNS block.
    m_oDnsServers.m_ulIpV4DnsServerAddr1 = other.m_oDnsServers.m_ulIpV4DnsServerAddr1;
    m_oDnsServers.m_ulIpV4DnsServerAddr2 = other.m_oDnsServers.m_ulIpV4DnsServerAddr2;
    m_oText = other.m_oText;
    m_oNetworkName = other.m_oNetworkName;
    m_bFlag2 = other.m_bFlag2;
}

// Compares the stored values but not the adapter kind: an Ethernet and a WLAN item with equal
// fields count as equal, although GetAdapterName differs.
bool GenericNetworkAdapterConfigItemC::operator==(const GenericNetworkAdapterConfigItemC& o) const
{
    return m_bFlag1 == o.m_bFlag1 && m_bFlag2 == o.m_bFlag2 && m_lValue == o.m_lValue &&
           m_ulIpAddress == o.m_ulIpAddress && m_ulSubnetMask == o.m_ulSubnetMask &&
           m_ulAddress3 == o.m_ulAddress3 && m_oDnsServers == o.m_oDnsServers && m_oText == o.m_oText &&
           m_oNetworkName == o.m_oNetworkName;
}

::StringC EthernetAdapterConfigItemC::GetAdapterName() const
{
    return ::StringC("SMSC91181");
}

// The four adapter kinds default to different /24 networks (192.168.0, .254, .253 and .252), so no
// two defaults share a subnet. m_bFlag2 stays false from the generic init.
void EthernetAdapterConfigItemC::init()
{
    GenericNetworkAdapterConfigItemC::init();
    m_ulIpAddress = inet_addr("192.168.0.3");
    m_ulSubnetMask = inet_addr("255.255.255.0");
    m_bFlag1 = true;
}

::StringC RndisAdapterConfigItemC::GetAdapterName() const
{
    return ::StringC("RNDISFN1");
}

// Reverses both generic flags: m_bFlag1 becomes false and m_bFlag2 true.
void RndisAdapterConfigItemC::init()
{
    GenericNetworkAdapterConfigItemC::init();
    m_ulIpAddress = inet_addr("192.168.254.2");
    m_ulSubnetMask = inet_addr("255.255.255.0");
    m_bFlag1 = false;
    m_bFlag2 = true;
}

::StringC BluetoothPanAdapterConfigItemC::GetAdapterName() const
{
    return ::StringC(L"BTPAN1");
}

// Uses the same flags as the RNDIS item but also sets a network name.
void BluetoothPanAdapterConfigItemC::init()
{
    GenericNetworkAdapterConfigItemC::init();
    m_ulIpAddress = inet_addr("192.168.253.2");
    m_ulSubnetMask = inet_addr("255.255.255.0");
    m_bFlag1 = false;
    m_oNetworkName = ::StringC(L"Personal Ad-hoc Network");
    m_bFlag2 = true;
}

::StringC WlanAdapterConfigItemC::GetAdapterName() const
{
    return ::StringC(L"OWL221A1");
}

// Clears m_bFlag1 and leaves m_bFlag2 at the generic false, so both flags are off.
void WlanAdapterConfigItemC::init()
{
    GenericNetworkAdapterConfigItemC::init();
    m_ulIpAddress = inet_addr("192.168.252.2");
    m_ulSubnetMask = inet_addr("255.255.255.0");
    m_bFlag1 = false;
    m_oNetworkName = ::StringC(L"Wlan Network");
}

GenericNetworkAdapterStatusItemC::GenericNetworkAdapterStatusItemC(
    const GenericNetworkAdapterStatusItemC& other)
{
    GenericNetworkAdapterStatusItemC::init();
    GenericNetworkAdapterStatusItemC::Assign(other);
}

GenericNetworkAdapterStatusItemC&
GenericNetworkAdapterStatusItemC::operator=(const GenericNetworkAdapterStatusItemC& other)
{
    if (this != &other) {
        Assign(other);
    }
    return *this;
}

void GenericNetworkAdapterStatusItemC::init()
{
    m_ullValue1 = m_ullValue2 = m_ullValue3 = m_ullValue4 = m_ullValue5 = 0;
    m_ulValue6 = m_ulValue7 = m_ulValue8 = m_ulValue9 = 0;
}

void GenericNetworkAdapterStatusItemC::Assign(const GenericNetworkAdapterStatusItemC& o)
{
    m_ullValue1 = o.m_ullValue1;
    m_ullValue2 = o.m_ullValue2;
    m_ullValue3 = o.m_ullValue3;
    m_ullValue4 = o.m_ullValue4;
    m_ullValue5 = o.m_ullValue5;
    m_ulValue6 = o.m_ulValue6;
    m_ulValue7 = o.m_ulValue7;
    m_ulValue8 = o.m_ulValue8;
    m_ulValue9 = o.m_ulValue9;
}

// Two items that differ only in m_ullValue3 or m_ulValue6 compare equal, so equality does not mean
// that all counters match, although Assign copies all nine.
bool GenericNetworkAdapterStatusItemC::operator==(const GenericNetworkAdapterStatusItemC& o) const
{
    return m_ullValue1 == o.m_ullValue1 && m_ullValue2 == o.m_ullValue2 && m_ullValue5 == o.m_ullValue5;
}

// Like the other gateway setters, this only stores the value: nothing is checked or applied to the
// system, and the result is RC_OK for any input.
int GatewayConfigItemC::SetNatEnabled(bool enabled)
{
    m_bNatEnabled = enabled;
    return RC_OK;
}

int GatewayConfigItemC::SetDhcpEnabled(bool enabled)
{
    m_bDhcpEnabled = enabled;
    return RC_OK;
}

int GatewayConfigItemC::SetDnsProxyEnabled(bool enabled)
{
    m_bDnsProxyEnabled = enabled;
    return RC_OK;
}

int GatewayConfigItemC::SetPublicInterface(const ::StringC& name)
{
    m_oPublicInterface = name;
    return RC_OK;
}

int GatewayConfigItemC::SetPrivateInterface(const ::StringC& name)
{
    m_oPrivateInterface = name;
    return RC_OK;
}

bool GatewayConfigItemC::operator==(const GatewayConfigItemC& o) const
{
    return m_bNatEnabled == o.m_bNatEnabled && m_bDhcpEnabled == o.m_bDhcpEnabled &&
           m_bDnsProxyEnabled == o.m_bDnsProxyEnabled && m_oPublicInterface == o.m_oPublicInterface &&
           m_oPrivateInterface == o.m_oPrivateInterface;
}

} // namespace BSS::NET
