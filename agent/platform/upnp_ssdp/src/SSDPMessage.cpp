/*
 * Turns an advertisement into NOTIFY text and a received datagram back into an advertisement.
 * Reading splits the text into a start line and a map of headers under upper-cased names, then
 * checks method, NTS and NT in turn, giving up at the first that does not fit. A missing USN,
 * LOCATION or CACHE-CONTROL does not reject the datagram: it yields an empty text or a lifetime of
 * 0.
 */
#include <Poco/UPnP/SSDP/SSDPMessage.h>

#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/UPnP/SSDP/SSDPResponder.h>

#include <map>

namespace Poco {
namespace UPnP {
namespace SSDP {

namespace {

// Header names are case-insensitive; the last of a repeated header counts.
bool readHeaders(std::string const& text, std::string& startLine, std::map<std::string, std::string>& headers)
{
    std::size_t position = 0;
    bool first = true;
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string::npos) {
            // A last line without a newline still counts; position then passes the end of the text
            // and the loop finishes.
            end = text.size();
        }
        std::string line = text.substr(position, end - position);
        position = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (first) {
            startLine = line;
            first = false;
            continue;
        }
        if (line.empty()) {
            // The blank line ends the headers, so a body after it is never parsed.
            break;
        }
        std::size_t const colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            return false;
        }
        headers[Poco::toUpper(Poco::trim(line.substr(0, colon)))] = Poco::trim(line.substr(colon + 1));
    }
    // Empty text has no start line and fails here.
    return !first;
}

// Reads "max-age=30, public" as 30: the number runs from the equals sign to the next comma,
// semicolon or end. A missing, unparsable or negative number gives 0.
int maxAge(std::string const& cacheControl)
{
    std::string const lower = Poco::toLower(cacheControl);
    std::size_t const at = lower.find("max-age");
    if (at == std::string::npos) {
        return 0;
    }
    std::size_t const equals = lower.find('=', at);
    if (equals == std::string::npos) {
        return 0;
    }
    std::size_t end = equals + 1;
    while (end < lower.size() && lower[end] != ',' && lower[end] != ';') {
        ++end;
    }
    int seconds = 0;
    return Poco::NumberParser::tryParse(Poco::trim(lower.substr(equals + 1, end - equals - 1)), seconds) &&
                   seconds >= 0
               ? seconds
               : 0;
}

} // namespace

std::string SSDPMessage::notify(Advertisement const& advertisement, bool alive)
{
    std::string text = "NOTIFY * HTTP/1.1\r\n";
    text += "HOST: " + SSDPResponder::groupAddress().toString() + ":" +
            std::to_string(SSDPResponder::MULTICAST_PORT) + "\r\n";
    // A bye-bye carries no lifetime, location or server, just NT and USN to name what is leaving.
    if (alive) {
        text += "CACHE-CONTROL: max-age=" + std::to_string(advertisement.lifetime()) + "\r\n";
        text += "LOCATION: " + advertisement.location() + "\r\n";
    }
    text += "NT: " + advertisement.notificationType() + "\r\n";
    text += std::string("NTS: ") + (alive ? "ssdp:alive" : "ssdp:byebye") + "\r\n";
    if (alive) {
        text += "SERVER: Linux UPnP/1.0 SSDP/1.0\r\n";
    }
    text += "USN: " + advertisement.usn() + "\r\n\r\n";
    return text;
}

Advertisement::Ptr SSDPMessage::parseAlive(char const* data, std::size_t size,
                                           Poco::Net::SocketAddress const& sender)
{
    std::string startLine;
    std::map<std::string, std::string> headers;
    if (data == nullptr || !readHeaders(std::string(data, size), startLine, headers)) {
        return Advertisement::Ptr();
    }
    if (Poco::toUpper(Poco::trim(startLine)) != "NOTIFY * HTTP/1.1") {
        return Advertisement::Ptr();
    }
    auto const field = [&](char const* name) {
        auto const found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    };
    if (field("NTS") != "ssdp:alive") {
        return Advertisement::Ptr();
    }
    std::string const nt = field("NT");
    int const kind = Advertisement::typeOf(nt);
    if (kind < 0) {
        return Advertisement::Ptr();
    }
    return Advertisement::Ptr(new Advertisement(static_cast<Advertisement::Type>(kind), nt, field("USN"),
                                                field("LOCATION"), maxAge(field("CACHE-CONTROL")), sender));
}

} // namespace SSDP
} // namespace UPnP
} // namespace Poco
