#pragma once

#include <cstddef>
#include <string>

class StringC;

namespace BSS::UTI {

// Conversions through iconv; each call opens and closes its own conversion.

// ASCII into at most dstChars wide characters, terminator included; failures are asserted.
void BSS_UTI_AsciiToWChar(wchar_t* dst, const char* src, unsigned int dstChars);
// ASCII into a destination sized by the caller for strlen(src) + 1 characters; a byte outside ASCII
// throws the numeric-cast error (negative overflow) before anything is written.
void BSS_UTI_AsciiToWChar(wchar_t* dst, const char* src);
// Wide into at most dstBytes ASCII bytes, terminator included; the destination stays terminated within
// its room. A character outside ASCII ends the output (and is asserted).
void BSS_UTI_WCharToAscii(const wchar_t* src, char* dst, unsigned int dstBytes);
template <std::size_t N> void BSS_UTI_WCharToAscii(const wchar_t* src, char (&dst)[N])
{
    BSS_UTI_WCharToAscii(src, dst, static_cast<unsigned int>(N));
}

// UTF-8 and wide conversions. srcLen -1 converts the text with its terminator. Without a destination
// (null or 0 room) they measure. They answer the units written including the terminator, or -1.
int BSS_UTI_Utf8ToWChar(const char* src, int srcLen, wchar_t* dst, int dstChars);
int BSS_UTI_Utf8ToWChar(const char* src, wchar_t* dst, int dstChars);
int BSS_UTI_Utf8ToWChar(const char* src, StringC& out);
int BSS_UTI_WCharToUtf8(const wchar_t* src, int srcLen, char* dst, int dstBytes);
int BSS_UTI_WCharToUtf8(const wchar_t* src, char* dst, int dstBytes);
int BSS_UTI_WCharToUtf8(const wchar_t* src, std::string& out);

StringC BSS_UTI_EscapeXMLChars(const StringC& s);
void BSS_UTI_StringCToStdWString(const StringC& s, std::wstring& out);
void BSS_UTI_StringCToStdString(const StringC& s, std::string& out, bool ascii);

} // namespace BSS::UTI
