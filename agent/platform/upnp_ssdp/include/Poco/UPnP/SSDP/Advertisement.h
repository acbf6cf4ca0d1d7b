#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/RefCountedObject.h>
#include <Poco/UPnP/URN.h>
#include <Poco/UUID.h>

#include <string>

namespace Poco {
namespace UPnP {
namespace SSDP {

// One SSDP advertisement: published by a responder, or received from the network.
class Advertisement : public Poco::RefCountedObject
{
public:
    using Ptr = Poco::AutoPtr<Advertisement>;

    enum Type { ROOT_DEVICE = 0, DEVICE = 1, DEVICE_TYPE = 2, SERVICE_TYPE = 3 };

    // A device-type advertisement: NT is the type, USN "uuid:" + UUID + "::" + type.
    Advertisement(Poco::UUID const& uuid, URN const& deviceType, std::string const& location,
                  int lifetimeSeconds);
    // A received advertisement with its fields as they came, and the datagram's source address.
    Advertisement(Type type, std::string const& notificationType, std::string const& usn,
                  std::string const& location, int lifetimeSeconds, Poco::Net::SocketAddress const& sender);

    Type type() const { return type_; }
    std::string const& notificationType() const { return notificationType_; }
    std::string const& usn() const { return usn_; }
    std::string const& location() const { return location_; }
    int lifetime() const { return lifetime_; }
    // The datagram's source address; the zero address for one made locally.
    Poco::Net::SocketAddress sender() const { return sender_; }

    // The kind an NT text names: "upnp:rootdevice", "uuid:...", "urn:...:device:...",
    // "urn:...:service:..."; -1 for anything else.
    static int typeOf(std::string const& notificationType);

protected:
    ~Advertisement() override;

private:
    Type type_;
    std::string notificationType_;
    std::string usn_;
    std::string location_;
    int lifetime_;
    Poco::Net::SocketAddress sender_;
};

} // namespace SSDP
} // namespace UPnP
} // namespace Poco
