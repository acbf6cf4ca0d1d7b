#pragma once

#include "DeviceDescription.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/MulticastSocket.h>
#include <Poco/Net/NetworkInterface.h>
#include <Poco/UPnP/SSDP/SSDPResponder.h>

#include <memory>

namespace arvolt {

// One announcement on one interface address: a socket bound to that address and its responder.
// Destruction says bye-bye.
class SsdpResponderWrapper
{
public:
    SsdpResponderWrapper(Poco::Net::NetworkInterface const& interface,
                         SimpleUPnPServerOptions::DeviceDescription const& description,
                         Poco::Net::IPAddress const& address);
    ~SsdpResponderWrapper();
    SsdpResponderWrapper(SsdpResponderWrapper const&) = delete;
    SsdpResponderWrapper& operator=(SsdpResponderWrapper const&) = delete;

    Poco::Net::IPAddress ipAddress() const;
    void socketLeaveGroup();

private:
    Poco::Net::MulticastSocket socket_;
    std::unique_ptr<Poco::UPnP::SSDP::SSDPResponder> responder_;
};

} // namespace arvolt
