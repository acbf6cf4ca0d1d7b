/*
 * Turns a collector's announced text into address, port and resource, and a resource into the path
 * of its stream API.
 */
#include "AnnouncedText.h"

#include <Poco/NumberParser.h>
#include <Poco/RegularExpression.h>
#include <Poco/StringTokenizer.h>

#include <vector>

namespace arvolt {

bool parseAnnouncedText(std::string const& text, AnnouncedCollector& collector)
{
    static Poco::RegularExpression const pattern(
        "^ipAddress=(\\b\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\b);restPort=(\\d+);resource=(.+)$");
    std::vector<std::string> parts;
    // split returns the whole match plus three groups, hence 4, with the whole text in parts[0].
    if (pattern.split(text, parts) != 4) {
        return false;
    }
    collector.address = parts[1];
    collector.port = Poco::NumberParser::parseUnsigned(parts[2], ',');
    collector.resource = parts[3];
    return true;
}

std::string streamApiPath(std::string const& resource, char separator)
{
    std::string path = "/api/Streams";
    // With '.' as separator, "plant.source" becomes "/api/Streams/plant/source", and "a..b"
    // becomes "/api/Streams/a//b".
    Poco::StringTokenizer const pieces(resource, std::string(1, separator));
    for (std::string const& piece : pieces) {
        path += "/" + piece;
    }
    return path;
}

} // namespace arvolt
