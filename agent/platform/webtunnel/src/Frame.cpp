/*
 * Converts tunnel frames between the Frame struct and their wire bytes. Incoming bytes pass
 * through readHeader, which does all the validation and leaves the payload empty; read adds a copy
 * of the payload, from which port and increment decode their numbers. Going out, open and window
 * encode a number as payload, and write places it behind the header that writeHeader fills in.
 */
#include "Poco/WebTunnel/Frame.h"

#include <Poco/Exception.h>

namespace Poco {
namespace WebTunnel {

namespace {

// The payload size each opcode requires; -1 for any.
long requiredPayload(unsigned opcode)
{
    switch (opcode) {
    case Frame::OPEN:
        return 2;
    case Frame::WINDOW:
        return 4;
    default:
        return -1;
    }
}

} // namespace

Poco::UInt16 Frame::port() const
{
    // Read as unsigned, since a negative char would sign-extend and overwrite the high byte in the
    // OR: 0x1F 0x90 must give 8080.
    auto const* bytes = reinterpret_cast<unsigned char const*>(payload.data());
    return payload.size() == 2 ? static_cast<Poco::UInt16>((bytes[0] << 8) | bytes[1]) : 0;
}

Poco::UInt32 Frame::increment() const
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(payload.data());
    // Also the result for a window frame from readHeader, whose payload is empty; use read to get
    // the increment.
    if (payload.size() != 4) {
        return 0;
    }
    // Widened before the shift, because a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return (static_cast<Poco::UInt32>(bytes[0]) << 24) | (static_cast<Poco::UInt32>(bytes[1]) << 16) |
           (static_cast<Poco::UInt32>(bytes[2]) << 8) | bytes[3];
}

Frame Frame::open(Poco::UInt16 channel, Poco::UInt16 port)
{
    Frame frame;
    frame.opcode = OPEN;
    frame.channel = channel;
    frame.payload = {static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
    return frame;
}

Frame Frame::window(Poco::UInt16 channel, Poco::UInt32 increment)
{
    Frame frame;
    frame.opcode = WINDOW;
    frame.channel = channel;
    frame.payload = {static_cast<char>(increment >> 24), static_cast<char>((increment >> 16) & 0xff),
                     static_cast<char>((increment >> 8) & 0xff), static_cast<char>(increment & 0xff)};
    return frame;
}

Frame Frame::read(char const* data, std::size_t length)
{
    Frame frame = readHeader(data, length);
    // The subtraction cannot wrap: readHeader has already thrown for a length below HEADER_SIZE.
    frame.payload.assign(data + HEADER_SIZE, length - HEADER_SIZE);
    return frame;
}

Frame Frame::readHeader(char const* data, std::size_t length)
{
    if (data == nullptr || length < HEADER_SIZE) {
        throw Poco::DataFormatException("tunnel frame shorter than its header");
    }
    if (length > MAX_SIZE) {
        throw Poco::DataFormatException("tunnel frame longer than its limit");
    }
    auto const* bytes = reinterpret_cast<unsigned char const*>(data);
    // Relies on the opcodes running without gaps from OPEN to IN_USE; it also keeps the later cast
    // to Opcode valid.
    if (bytes[0] < OPEN || bytes[0] > IN_USE) {
        throw Poco::DataFormatException("unknown tunnel frame opcode");
    }
    long const required = requiredPayload(bytes[0]);
    // An open frame is thus exactly 6 bytes and a window frame exactly 8.
    if (required >= 0 && length != HEADER_SIZE + static_cast<std::size_t>(required)) {
        throw Poco::DataFormatException(bytes[0] == OPEN ? "tunnel open frame without a port"
                                                         : "tunnel window frame without an increment");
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
