#pragma once

#include "Bss/Bss_Uti/BSS_UTI_String.h"

#include <cstddef>
#include <cstring>
#include <string>

// IPv4 addresses are unsigned 32-bit values in network byte order, as the C library's inet_addr gives them.
namespace BSS::NET {

unsigned int inet_addr(const char* text);
unsigned int inet_addr(const ::StringC& text);
unsigned int inet_addr(unsigned char a, unsigned char b, unsigned char c, unsigned char d);

// The dotted text of an address; at most 15 characters and a zero.
std::string inet_ntoa_text(unsigned int address);

// The out array's size is checked when compiling: it must hold the longest text and its zero.
template <std::size_t N> void inet_ntoa_b(unsigned int address, char (&out)[N])
{
    static_assert(N >= 16, "an IPv4 address text needs 16 bytes");
    const std::string text = inet_ntoa_text(address);
    std::strncpy(out, text.c_str(), 15);
    out[15] = '\0';
}
::StringC inet_ntoa_b(unsigned int address);
std::wstring inet_ntow(unsigned int address);
unsigned int inet_swap_bytes(unsigned int value);

bool isValidIPAddr(unsigned int address, bool allowZero);
bool isValidIPAddr(const char* text, bool allowZero);
bool isValidNetMask(const char* text);
bool isValidPort(unsigned int port);
bool isValidEmail(const char* text);

} // namespace BSS::NET
