#pragma once

#include <string>

namespace arvolt {

// What a collector announces: "ipAddress=" + IPv4 address + ";restPort=" + port + ";resource=" +
// dotted stream path.
struct AnnouncedCollector
{
    std::string address;
    // Used modulo 65536 when sent to.
    unsigned port = 0;
    std::string resource;
};

// True and the parts when the whole text has the announced form; false otherwise. A port too large
// for 32 bits throws Poco::SyntaxException.
bool parseAnnouncedText(std::string const& text, AnnouncedCollector& collector);

// "/api/Streams" and "/" + each piece of the resource split at the separator, empty pieces kept.
std::string streamApiPath(std::string const& resource, char separator);

} // namespace arvolt
