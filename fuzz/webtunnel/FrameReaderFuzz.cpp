// Any bytes as one tunnel frame: a frame that reads must write back to the same bytes, stay within
// the size limit, and an open or window frame must carry exactly its port or increment.
#include <Poco/WebTunnel/Frame.h>

#include <Poco/Exception.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Poco::WebTunnel::Frame;
    auto const* bytes = reinterpret_cast<char const*>(data);
    try {
        Frame const frame = Frame::read(bytes, size);
        std::string const written = frame.write();
        // The reserved byte is written as zero; everything else must come back unchanged.
        if (written.size() != size || written.compare(2, std::string::npos, bytes + 2, size - 2) != 0 ||
            written[0] != bytes[0])
            __builtin_trap();
        if (size > Frame::MAX_SIZE)
            __builtin_trap();
        if (frame.opcode == Frame::OPEN && frame.payload.size() != 2)
            __builtin_trap();
        if (frame.opcode == Frame::WINDOW &&
            (frame.payload.size() != 4 ||
             Frame::window(frame.channel, frame.increment()).payload != frame.payload))
            __builtin_trap();
    } catch (Poco::DataFormatException const&) {
    }
    return 0;
}
