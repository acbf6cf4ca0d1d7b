#pragma once

#include <Poco/Types.h>

#include <cstddef>
#include <string>

namespace Poco {
namespace WebTunnel {

// One multiplexing frame carried in a binary WebSocket frame: u8 opcode, u8 reserved,
// u16 channel (big-endian), then the payload. An open frame carries the u16 port, a window frame
// the u32 increment (big-endian).
struct Frame
{
    enum Opcode : Poco::UInt8 { OPEN = 1, DATA = 2, CLOSE = 3, ERROR = 4, WINDOW = 5, IN_USE = 6 };

    static constexpr std::size_t HEADER_SIZE = 4;
    // The longest payload a frame carries, and so the longest WebSocket message of the tunnel.
    static constexpr std::size_t MAX_PAYLOAD = 16 * 1024;
    static constexpr std::size_t MAX_SIZE = HEADER_SIZE + MAX_PAYLOAD;
    // Data bytes each side may send on a new channel before the other side grants more.
    static constexpr Poco::UInt32 CHANNEL_WINDOW = 256 * 1024;
    // A receiver grants what its writer drained once it adds up to this much, so that a window
    // frame goes out once for several data frames, long before the sender's window runs out.
    static constexpr Poco::UInt32 WINDOW_RENEWAL = CHANNEL_WINDOW / 4;

    Opcode opcode = DATA;
    Poco::UInt16 channel = 0;
    std::string payload;

    // The port of an open frame.
    Poco::UInt16 port() const;
    // The increment of a window frame.
    Poco::UInt32 increment() const;

    static Frame open(Poco::UInt16 channel, Poco::UInt16 port);
    static Frame window(Poco::UInt16 channel, Poco::UInt32 increment);

    // Reads one frame from the bytes of a WebSocket message; throws Poco::DataFormatException
    // on a short header, a frame longer than MAX_SIZE, an unknown opcode, an open frame without
    // exactly a port or a window frame without exactly an increment.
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
