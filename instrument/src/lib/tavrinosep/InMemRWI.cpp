/*
 * Stands in for the bus by handing the master connection's bytes to a slave framer in the same
 * process. Each write is first dumped in hex and then fed to the framer byte by byte; a read pulls
 * as many bytes as were asked for. Both return the full length, so the connection sees no short
 * transfer here.
 */
#include "tavrinosep/InMemRWI.h"

#include <cstdio>

namespace tgx::tavrinosep {

namespace {

void dump(const char* title, const unsigned char* data, unsigned int length)
{
    std::printf("%s:\n", title);
    if (length == 0) {
        std::printf("  ZERO LENGTH\n");
        return;
    }
    for (unsigned int line = 0; line < length; line += 16) {
        char text[17] = {};
        std::printf("  %04x ", line);
        for (unsigned int i = 0; i < 16; ++i) {
            if (i == 8) {
                std::printf(" ");
            }
            if (line + i < length) {
                const unsigned char byte = data[line + i];
                std::printf(" %02x", byte);
                text[i] = (byte >= 0x20 && byte <= 0x7E) ? static_cast<char>(byte) : '.';
            } else {
                // Three blanks replace each missing byte, so the text column of a short last line
                // stays aligned.
                std::printf("   ");
            }
        }
        std::printf("  %s\n", text);
    }
}

} // namespace

int InMemRWI::write(unsigned char* data, unsigned int length)
{
    dump("inMemRWI write", data, length);
    for (unsigned int i = 0; i < length; ++i) {
        m_framer.addByte(data[i]);
    }
    return static_cast<int>(length);
}

int InMemRWI::read(unsigned char* buffer, unsigned int length)
{
    for (unsigned int i = 0; i < length; ++i) {
        buffer[i] = m_framer.getNextByte();
    }
    return static_cast<int>(length);
}

} // namespace tgx::tavrinosep
