#pragma once

#include <string>

namespace Poco {
namespace UPnP {

// A uniform resource name as UPnP uses it for device and service types ("urn:domain:device:type:v").
class URN
{
public:
    explicit URN(std::string const& urn);

    std::string const& toString() const;
    // Whether the third part is "device" or "service".
    bool isDeviceType() const;
    bool isServiceType() const;

private:
    std::string urn_;
};

} // namespace UPnP
} // namespace Poco
