/*
 * Builds the UPnP root device XML from a DeviceDescription and the address a request arrived on.
 * Nullable string fields go through valueOf and the other inserted values straight to
 * utils::escapeXml. Nothing is kept between calls, so the result depends on the arguments alone.
 */
#include "DeviceDescription.h"

#include <arvolt/utils/XmlEscape.h>

namespace arvolt {
namespace SimpleUPnPServerOptions {

char const* const defaultManufacturer = "Arvolt";
char const* const defaultManufacturerURL = "http://www.arvolt.example";

namespace {

// A null field becomes an empty string first, because Poco::Nullable::value() throws on null. Its
// element is then still written, only without text.
std::string valueOf(Poco::Nullable<std::string> const& field)
{
    return utils::escapeXml(field.isNull() ? std::string() : field.value());
}

} // namespace

std::string describe(DeviceDescription const& description, std::string const& serverAddress,
                     std::string const& host)
{
    std::string const modelDescription =
        "ipAddress=" + host + ";" +
        (description.ModelDescription.isNull() ? "" : description.ModelDescription.value());
    std::string document;
    document += "<?xml version=\"1.0\"?>\n";
    document += "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n";
    document += "    <specVersion>\n";
    document += "        <major>" + valueOf(description.VersionMajor) + "</major>\n";
    document += "        <minor>" + valueOf(description.VersionMinor) + "</minor>\n";
    document += "    </specVersion>\n";
    document += "    <URLBase>http://" + utils::escapeXml(serverAddress) + "</URLBase>\n";
    document += "    <device>\n";
    document += "    <deviceType>" + utils::escapeXml(description.DeviceType) + "</deviceType>\n";
    document += "    <friendlyName>" + valueOf(description.FriendlyName) + "</friendlyName>\n";
    document += "    <manufacturer>" + valueOf(description.Manufacturer) + "</manufacturer>\n";
    document += "    <manufacturerURL>" + valueOf(description.ManufacturerURL) + "</manufacturerURL>\n";
    document += "    <modelDescription>" + utils::escapeXml(modelDescription) + "</modelDescription>\n";
    document += "    <modelName>" + valueOf(description.ModelName) + "</modelName>\n";
    document += "    <UDN>uuid:" + valueOf(description.UUID) + "</UDN>\n";
    document += "    <presentationURL>/</presentationURL>\n";
    document += "  </device>\n";
    document += "</root>\n";
    return document;
}

} // namespace SimpleUPnPServerOptions
} // namespace arvolt
