// The announced text reaches the relay sender from any device on the local network that answers
// for the collector's device type. It must either be refused or give an address, a port and a
// resource that make a stream API path; a port too large for 32 bits may only throw.
#include "AnnouncedText.h"

#include <Poco/Exception.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    arvolt::AnnouncedCollector collector;
    try {
        if (!arvolt::parseAnnouncedText(text, collector)) {
            return 0;
        }
    } catch (Poco::SyntaxException const&) {
        return 0;
    }
    if (collector.address.empty() || collector.resource.empty() || collector.address.size() > 15) {
        std::abort();
    }
    std::string const path = arvolt::streamApiPath(collector.resource, '.');
    if (path.compare(0, 13, "/api/Streams/") != 0) {
        std::abort();
    }
    return 0;
}
