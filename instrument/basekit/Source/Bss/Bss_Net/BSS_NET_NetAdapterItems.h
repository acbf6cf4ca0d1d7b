/*
 * Defines plain value classes for adapter settings, adapter status, general network settings and
 * the gateway. Adapter items share one abstract base that carries the data, while the derived
 * classes supply only a name and their own defaults. Data members are public, so code may change
 * them without passing through a setter, and no item does any locking.
 */
#pragma once

#include "Bss/Bss_Net/BSS_NET_NetPortCfg.h"
#include "Bss/Bss_Uti/BSS_UTI_String.h"

#include <cstdint>

namespace BSS::NET {

// Values describing one network adapter: flags, addresses, DNS servers and names. It opens nothing and
// changes no system setting.
class GenericNetworkAdapterConfigItemC
{
public:
    GenericNetworkAdapterConfigItemC();
    GenericNetworkAdapterConfigItemC(const GenericNetworkAdapterConfigItemC& other);
    virtual ~GenericNetworkAdapterConfigItemC() = default;
    // Virtual and written in terms of Assign; the derived classes' defaulted assignments call it
    // for the base part.
    virtual GenericNetworkAdapterConfigItemC& operator=(const GenericNetworkAdapterConfigItemC& other);
    virtual void setDefault() { init(); }
    virtual ::StringC GetAdapterName() const = 0;
    virtual bool isFlag2Set() const { return m_bFlag2; }
    virtual void init();
    virtual void Assign(const GenericNetworkAdapterConfigItemC& other);
    bool operator==(const GenericNetworkAdapterConfigItemC& other) const;

    // These members have no initializers; they depend on init having run in the constructor.
    bool m_bFlag1;
    int32_t m_lValue;
    uint32_t m_ulIpAddress;
    uint32_t m_ulSubnetMask;
    uint32_t m_ulAddress3;
    NetDnsServerCfgT m_oDnsServers;
    ::StringC m_oText;
    ::StringC m_oNetworkName;
    bool m_bFlag2;
};

class EthernetAdapterConfigItemC : public GenericNetworkAdapterConfigItemC
{
public:
    // The base constructor has already run the generic init. At this point the object counts as an
    // Ethernet item, so init resolves to the override and the Ethernet defaults win.
    EthernetAdapterConfigItemC() { init(); }
    // Copies through the base copy constructor and does not run the Ethernet init, so changed
    // settings survive a copy.
    EthernetAdapterConfigItemC(const EthernetAdapterConfigItemC& other) = default;
    EthernetAdapterConfigItemC& operator=(const EthernetAdapterConfigItemC& other) = default;
    ::StringC GetAdapterName() const override;
    void init() override;
};

// Follows the Ethernet pattern: construction applies the defaults of this kind, copying keeps the
// source's values.
class RndisAdapterConfigItemC : public GenericNetworkAdapterConfigItemC
{
public:
    RndisAdapterConfigItemC() { init(); }
    RndisAdapterConfigItemC(const RndisAdapterConfigItemC& other) = default;
    RndisAdapterConfigItemC& operator=(const RndisAdapterConfigItemC& other) = default;
    ::StringC GetAdapterName() const override;
    void init() override;
};

class BluetoothPanAdapterConfigItemC : public GenericNetworkAdapterConfigItemC
{
public:
    BluetoothPanAdapterConfigItemC() { init(); }
    BluetoothPanAdapterConfigItemC(const BluetoothPanAdapterConfigItemC& other) = default;
    BluetoothPanAdapterConfigItemC& operator=(const BluetoothPanAdapterConfigItemC& other) = default;
    ::StringC GetAdapterName() const override;
    void init() override;
};

class WlanAdapterConfigItemC : public GenericNetworkAdapterConfigItemC
{
public:
    WlanAdapterConfigItemC() { init(); }
    WlanAdapterConfigItemC(const WlanAdapterConfigItemC& other) = default;
    WlanAdapterConfigItemC& operator=(const WlanAdapterConfigItemC& other) = default;
    ::StringC GetAdapterName() const override;
    void init() override;
};

// Nine unsigned numbers that start at 0. Assign carries all of them, but equality looks at fewer.
class GenericNetworkAdapterStatusItemC
{
public:
    GenericNetworkAdapterStatusItemC() { init(); }
    GenericNetworkAdapterStatusItemC(const GenericNetworkAdapterStatusItemC& other);
    virtual ~GenericNetworkAdapterStatusItemC() = default;
    virtual GenericNetworkAdapterStatusItemC& operator=(const GenericNetworkAdapterStatusItemC& other);
    virtual void init();
    virtual void Assign(const GenericNetworkAdapterStatusItemC& other);
    // Only the first, second and fifth values take part.
    bool operator==(const GenericNetworkAdapterStatusItemC& other) const;

    uint64_t m_ullValue1, m_ullValue2, m_ullValue3, m_ullValue4, m_ullValue5;
    uint32_t m_ulValue6, m_ulValue7, m_ulValue8, m_ulValue9;
};

// Uses compiler-generated copying, so a new member is copied without further code but must be
// given a value in Init.
class GeneralNetworkConfigItemC
{
public:
    GeneralNetworkConfigItemC() { Init(); }
    virtual ~GeneralNetworkConfigItemC() = default;
    void Init()
    {
        m_ulValue = 2000;
        m_unValue2 = 0;
    }

    uint32_t m_ulValue;
    uint16_t m_unValue2;
};

// Starts with the three services switched off and both interface names default-constructed.
// Equality covers all five members.
class GatewayConfigItemC
{
public:
    GatewayConfigItemC() = default;
    virtual ~GatewayConfigItemC() = default;
    int SetNatEnabled(bool enabled);
    int SetDhcpEnabled(bool enabled);
    int SetDnsProxyEnabled(bool enabled);
    int SetPublicInterface(const ::StringC& name);
    int SetPrivateInterface(const ::StringC& name);
    bool operator==(const GatewayConfigItemC& other) const;

    bool m_bNatEnabled = false;
    bool m_bDhcpEnabled = false;
    bool m_bDnsProxyEnabled = false;
    ::StringC m_oPublicInterface;
    ::StringC m_oPrivateInterface;
};

} // namespace BSS::NET
