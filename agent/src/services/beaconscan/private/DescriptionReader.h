#pragma once

#include <Poco/Net/SocketAddress.h>

#include <istream>
#include <string>

namespace arvolt {

// The modelDescription of a UPnP device description; throws for malformed XML, a missing element
// or a malformed URLBase.
std::string readModelDescription(std::istream& document, std::string const& location);

// Why a LOCATION must not be fetched: empty when its scheme is "http" and its host is the
// announcement's sender.
std::string refusedLocation(std::string const& location, Poco::Net::SocketAddress const& sender);

} // namespace arvolt
