#include "Poco/WebTunnel/Frame.h"

#include <Poco/Exception.h>

namespace Poco {
namespace WebTunnel {

Poco::UInt16 Frame::port() const
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(payload.data());
    return payload.size() == 2 ? static_cast<Poco::UInt16>((bytes[0] << 8) | bytes[1]) : 0;
}

Frame Frame::open(Poco::UInt16 channel, Poco::UInt16 port)
{
    Frame frame;
    frame.opcode = OPEN;
    frame.channel = channel;
    frame.payload = {static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
    return frame;
}

Frame Frame::read(char const* data, std::size_t length)
{
    Frame frame = readHeader(data, length);
    frame.payload.assign(data + HEADER_SIZE, length - HEADER_SIZE);
    return frame;
}

Frame Frame::readHeader(char const* data, std::size_t length)
{
    if (data == nullptr || length < HEADER_SIZE) {
        throw Poco::DataFormatException("tunnel frame shorter than its header");
    }
    auto const* bytes = reinterpret_cast<unsigned char const*>(data);
    if (bytes[0] < OPEN || bytes[0] > ERROR) {
        throw Poco::DataFormatException("unknown tunnel frame opcode");
    }
    if (bytes[0] == OPEN && length != HEADER_SIZE + 2) {
        throw Poco::DataFormatException("tunnel open frame without a port");
    }
    Frame frame;
    frame.opcode = static_cast<Opcode>(bytes[0]);
    frame.channel = static_cast<Poco::UInt16>((bytes[2] << 8) | bytes[3]);
    return frame;
}

std::string Frame::write() const
{
    std::string bytes;
    bytes.reserve(HEADER_SIZE + payload.size());
    bytes.resize(HEADER_SIZE);
    writeHeader(opcode, channel, &bytes[0]);
    bytes += payload;
    return bytes;
}

void Frame::writeHeader(Opcode opcode, Poco::UInt16 channel, char* out)
{
    out[0] = static_cast<char>(opcode);
    out[1] = '\0';
    out[2] = static_cast<char>(channel >> 8);
    out[3] = static_cast<char>(channel & 0xff);
}

} // namespace WebTunnel
} // namespace Poco
