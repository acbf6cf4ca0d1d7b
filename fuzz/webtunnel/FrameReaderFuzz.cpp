// Any bytes as one tunnel frame: a frame that reads must write back to the same bytes, and an
// open frame must carry exactly its port.
#include <Poco/WebTunnel/Frame.h>

#include <Poco/Exception.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto const* bytes = reinterpret_cast<char const*>(data);
    try {
        Poco::WebTunnel::Frame const frame = Poco::WebTunnel::Frame::read(bytes, size);
        std::string const written = frame.write();
        // The reserved byte is written as zero; everything else must come back unchanged.
        if (written.size() != size || written.compare(2, std::string::npos, bytes + 2, size - 2) != 0 ||
            written[0] != bytes[0])
            __builtin_trap();
        if (frame.opcode == Poco::WebTunnel::Frame::OPEN && frame.payload.size() != 2)
            __builtin_trap();
    } catch (Poco::DataFormatException const&) {
    }
    return 0;
}
