/*
 * Keeps a name's text unchanged and tells device from service types by its third colon-separated
 * part. With fewer than four parts, or a first part other than "urn", it is neither.
 */
#include <Poco/UPnP/URN.h>

#include <Poco/StringTokenizer.h>

namespace Poco {
namespace UPnP {

namespace {

std::string kindOf(std::string const& urn)
{
    Poco::StringTokenizer const parts(urn, ":");
    if (parts.count() < 4 || parts[0] != "urn") {
        return std::string();
    }
    return parts[2];
}

} // namespace

URN::URN(std::string const& urn) : urn_(urn) {}

std::string const& URN::toString() const
{
    return urn_;
}

bool URN::isDeviceType() const
{
    return kindOf(urn_) == "device";
}

bool URN::isServiceType() const
{
    return kindOf(urn_) == "service";
}

} // namespace UPnP
} // namespace Poco
