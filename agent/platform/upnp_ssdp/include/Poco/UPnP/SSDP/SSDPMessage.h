#pragma once

#include <Poco/UPnP/SSDP/Advertisement.h>

#include <string>

namespace Poco {
namespace UPnP {
namespace SSDP {

// The text of the SSDP datagrams a responder sends, and the reader of those it receives.
class SSDPMessage
{
public:
    // "NOTIFY * HTTP/1.1" with NTS "ssdp:alive" or "ssdp:byebye" for the advertisement.
    static std::string notify(Advertisement const& advertisement, bool alive);

    // A NOTIFY datagram with NTS "ssdp:alive" and a known kind of NT as an advertisement from
    // `sender`; anything else (malformed, another method, a bye-bye) gives an empty pointer.
    static Advertisement::Ptr parseAlive(char const* data, std::size_t size,
                                         Poco::Net::SocketAddress const& sender);
};

} // namespace SSDP
} // namespace UPnP
} // namespace Poco
