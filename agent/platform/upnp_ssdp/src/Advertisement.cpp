/*
 * Builds advertisements from a local device type or from received fields, and sorts NT texts into
 * kinds. The local form takes both NT and the end of USN from one URN text, so the two agree, and
 * leaves the sender default-constructed.
 */
#include <Poco/UPnP/SSDP/Advertisement.h>

#include <Poco/String.h>

namespace Poco {
namespace UPnP {
namespace SSDP {

Advertisement::Advertisement(Poco::UUID const& uuid, URN const& deviceType, std::string const& location,
                             int lifetimeSeconds)
    : type_(DEVICE_TYPE), notificationType_(deviceType.toString()),
      usn_("uuid:" + uuid.toString() + "::" + deviceType.toString()), location_(location),
      lifetime_(lifetimeSeconds)
{
}

Advertisement::Advertisement(Type type, std::string const& notificationType, std::string const& usn,
                             std::string const& location, int lifetimeSeconds,
                             Poco::Net::SocketAddress const& sender)
    : type_(type), notificationType_(notificationType), usn_(usn), location_(location),
      lifetime_(lifetimeSeconds), sender_(sender)
{
}

Advertisement::~Advertisement() = default;

int Advertisement::typeOf(std::string const& notificationType)
{
    if (notificationType == "upnp:rootdevice") {
        return ROOT_DEVICE;
    }
    // The prefix alone decides; what follows "uuid:" is not checked.
    if (Poco::startsWith(notificationType, std::string("uuid:"))) {
        return DEVICE;
    }
    URN const urn(notificationType);
    if (urn.isDeviceType()) {
        return DEVICE_TYPE;
    }
    if (urn.isServiceType()) {
        return SERVICE_TYPE;
    }
    // This value lies outside Type, so a caller must test for it before casting the result.
    return -1;
}

} // namespace SSDP
} // namespace UPnP
} // namespace Poco
