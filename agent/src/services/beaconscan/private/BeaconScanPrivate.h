#pragma once

#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServicePrivateBase.h>
#include <arvolt/utils/Version.h>

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/MulticastSocket.h>
#include <Poco/Net/NetworkInterface.h>
#include <Poco/Nullable.h>
#include <Poco/UPnP/SSDP/SSDPResponder.h>

#include <memory>
#include <string>
#include <vector>

namespace arvolt {

class BeaconScanPrivate : public ServicePrivateBase
{
public:
    static utils::Version const typeVersion;

    using ServicePrivateBase::ServicePrivateBase;
    ~BeaconScanPrivate();

    void init(core::serialization::INode const& node, ServiceArgs const& args);
    void shutdown();
    void serialize(core::serialization::INode& node) const;

private:
    void readOptions(core::serialization::INode const& node);
    Poco::Net::NetworkInterface chooseInterface() const;
    void startListening();
    void onAdvertisementSeen(Poco::UPnP::SSDP::Advertisement::Ptr const& advertisement);
    // Logged like every refused location: the announcement is dropped, the listener goes on.
    void ignore(Poco::UPnP::SSDP::Advertisement const& advertisement, std::string const& reason);
    void publish(std::string const& text);

    std::unique_ptr<Poco::UPnP::SSDP::SSDPResponder> responder_;
    std::unique_ptr<Poco::Net::MulticastSocket> socket_;
    std::string name_;
    std::string deviceType_;
    Poco::Nullable<std::string> interfaceName_;
    Poco::Nullable<Poco::Net::IPAddress> ipAddress_;
    Poco::Nullable<std::vector<unsigned char>> macAddress_;
    Poco::Nullable<bool> loopback_;
    Poco::Nullable<int> timeToLive_;
    Poco::Nullable<int> sendBufferSize_;
    Poco::Nullable<int> receiveBufferSize_;
    Poco::Nullable<int> sendTimeout_;
    Poco::Nullable<int> receiveTimeout_;
    Poco::Net::NetworkInterface interface_;
    bool schemeHeld_ = false;
};

// The bytes of a MAC address text of six hexadecimal groups split at "-" or ":"; null for any other count.
Poco::Nullable<std::vector<unsigned char>> parseMacAddress(std::string const& text);
// Each byte in upper-case hexadecimal without leading zeros, joined by ":".
std::string formatMacAddress(std::vector<unsigned char> const& bytes);

} // namespace arvolt
