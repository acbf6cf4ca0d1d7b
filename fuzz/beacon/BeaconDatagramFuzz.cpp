// SSDP datagrams and device descriptions come from anyone on the local network. The first byte
// chooses the reader: the datagram reader, the description reader over the bytes as a document, or
// the bytes as a configured model description, which must come back unchanged through the served
// document. None may crash; the readers may only throw.
#include "DescriptionReader.h"
#include "DeviceDescription.h"

#include <Poco/Exception.h>
#include <Poco/UPnP/SSDP/SSDPMessage.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::string const body(reinterpret_cast<char const*>(data + 1), size - 1);
    Poco::Net::SocketAddress const sender("10.77.0.1", 1900);
    switch (data[0] % 3) {
    case 0: {
        auto const advertisement =
            Poco::UPnP::SSDP::SSDPMessage::parseAlive(body.data(), body.size(), sender);
        if (!advertisement.isNull() && advertisement->type() > 3) {
            std::abort();
        }
        break;
    }
    case 1: {
        std::istringstream in(body);
        try {
            arvolt::readModelDescription(in, "http://10.77.0.1:8000");
        } catch (Poco::Exception const&) {
        } catch (std::exception const&) {
        }
        break;
    }
    default: {
        // Text XML 1.0 can carry: no control characters but tab, LF and CR; no CR, which parsers fold.
        for (char c : body) {
            auto const u = static_cast<unsigned char>(c);
            if ((u < 0x20 && u != '\t' && u != '\n') || u >= 0x80) {
                return 0;
            }
        }
        arvolt::SimpleUPnPServerOptions::DeviceDescription description;
        description.ModelDescription = body;
        std::istringstream in(
            arvolt::SimpleUPnPServerOptions::describe(description, "10.77.0.1:8000", "10.77.0.1"));
        std::string const read = arvolt::readModelDescription(in, "http://10.77.0.1:8000");
        if (read != "ipAddress=10.77.0.1;" + body) {
            std::abort();
        }
    }
    }
    return 0;
}
