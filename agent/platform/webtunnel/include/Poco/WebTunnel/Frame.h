#pragma once

#include <Poco/Types.h>

#include <cstddef>
#include <string>

namespace Poco {
namespace WebTunnel {

// One multiplexing frame carried in a binary WebSocket frame: u8 opcode, u8 reserved,
// u16 channel (big-endian), then the payload. An open frame carries the u16 port.
struct Frame
{
    enum Opcode : Poco::UInt8 { OPEN = 1, DATA = 2, CLOSE = 3, ERROR = 4 };

    static constexpr std::size_t HEADER_SIZE = 4;

    Opcode opcode = DATA;
    Poco::UInt16 channel = 0;
    std::string payload;

    // The port of an open frame.
    Poco::UInt16 port() const;

    static Frame open(Poco::UInt16 channel, Poco::UInt16 port);

    // Reads one frame from the bytes of a WebSocket message; throws Poco::DataFormatException
    // on a short header, an unknown opcode or an open frame without exactly a port.
    static Frame read(char const* data, std::size_t length);

    // As read(), but leaves the payload (the bytes from HEADER_SIZE on) in `data`, uncopied.
    static Frame readHeader(char const* data, std::size_t length);

    std::string write() const;

    // Writes the header of a frame to `out` (HEADER_SIZE bytes), so a payload can be read in place
    // behind it.
    static void writeHeader(Opcode opcode, Poco::UInt16 channel, char* out);
};

} // namespace WebTunnel
} // namespace Poco
