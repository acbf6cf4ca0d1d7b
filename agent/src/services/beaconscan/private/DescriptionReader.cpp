/*
 * Decides whether a description may be fetched from an announced place and takes the one wanted
 * field out of the fetched XML. A refusal is returned as a reason text, while a document that
 * cannot be read ends in an exception.
 */
#include "DescriptionReader.h"

#include <Poco/AutoPtr.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/URI.h>
#include <Poco/Util/XMLConfiguration.h>

namespace arvolt {

std::string readModelDescription(std::istream& document, std::string const& location)
{
    Poco::AutoPtr<Poco::Util::XMLConfiguration> description(new Poco::Util::XMLConfiguration(document));
    // Raw values: the sender's text is data, so a "${...}" in it names no other property.
    Poco::URI const base(description->getRawString("URLBase", location));
    (void)base;
    return description->getRawString("device.modelDescription");
}

std::string refusedLocation(std::string const& location, Poco::Net::SocketAddress const& sender)
{
    Poco::URI uri;
    try {
        uri = Poco::URI(location);
    } catch (Poco::Exception const&) {
        return "it is no URI";
    }
    if (uri.getScheme() != "http") {
        return "its scheme is not http";
    }
    Poco::Net::IPAddress host;
    if (!Poco::Net::IPAddress::tryParse(uri.getHost(), host) || host != sender.host()) {
        return "its host is not the sender " + sender.host().toString();
    }
    return std::string();
}

} // namespace arvolt
