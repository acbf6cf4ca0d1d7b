/*
 * Announces one device over SSDP from one interface address for as long as the object lives. The
 * socket gets its options before the responder is built on it, and the advertisement is published
 * before the responder starts. The destructor ends the announcement.
 */
#include "SsdpResponderWrapper.h"

#include <Poco/UPnP/SSDP/Advertisement.h>
#include <Poco/UUID.h>

namespace arvolt {

using Poco::UPnP::SSDP::SSDPResponder;

SsdpResponderWrapper::SsdpResponderWrapper(Poco::Net::NetworkInterface const& interface,
                                           SimpleUPnPServerOptions::DeviceDescription const& description,
                                           Poco::Net::IPAddress const& address)
    : socket_(Poco::Net::SocketAddress(address, SSDPResponder::MULTICAST_PORT), true)
{
    socket_.setInterface(interface);
    socket_.setLoopback(description.Loopback.isNull() ? true : description.Loopback.value());
    if (!description.TimeToLive.isNull()) {
        socket_.setTimeToLive(static_cast<unsigned>(description.TimeToLive.value()));
    }
    responder_ = std::make_unique<SSDPResponder>(socket_);
    // UUID, location and AdvertisementPeriod must be set by now: value() throws on a null field
    // and the construction fails.
    Poco::UPnP::SSDP::Advertisement::Ptr advertisement(new Poco::UPnP::SSDP::Advertisement(
        Poco::UUID(description.UUID.value()), Poco::UPnP::URN(description.DeviceType),
        description.location.value(), description.AdvertisementPeriod.value()));
    responder_->publish(advertisement);
    socket_.joinGroup(SSDPResponder::groupAddress(), interface);
    responder_->start();
}

SsdpResponderWrapper::~SsdpResponderWrapper()
{
    responder_->stop(SSDPResponder::STOP_BYEBYE);
    responder_.reset();
}

Poco::Net::IPAddress SsdpResponderWrapper::ipAddress() const
{
    return socket_.address().host();
}

void SsdpResponderWrapper::socketLeaveGroup()
{
    socket_.leaveGroup(SSDPResponder::groupAddress(), socket_.getInterface());
}

} // namespace arvolt
