#pragma once

#include <cstdarg>
#include <cstddef>

// Locale-independent operations on null-terminated wchar_t texts (32-bit code points). No function accepts
// a null pointer.
unsigned int lwcslen(const wchar_t* s);
wchar_t* lwcscpy(wchar_t* dst, const wchar_t* src);
// Copies at most n characters and always terminates: up to n + 1 characters are written.
wchar_t* lwcsncpy(wchar_t* dst, const wchar_t* src, int n);
wchar_t* lwcscat(wchar_t* dst, const wchar_t* src);
int lwcscmp(const wchar_t* a, const wchar_t* b);
int lwcsncmp(const wchar_t* a, const wchar_t* b, unsigned int n);
int lwcsicmp(const wchar_t* a, const wchar_t* b);
const wchar_t* lwcschr(const wchar_t* s, int c);
const wchar_t* lwcsstr(const wchar_t* s, const wchar_t* t);
// Case mapping of the Latin letters below 0x17F.
wchar_t ltowlower(wchar_t c);
wchar_t ltowupper(wchar_t c);
int lstricmp(const char* a, const char* b);

// Wide formatting into a buffer of bufferChars characters; never writes past it and always terminates.
// Returns the length, or -1 when the text did not fit or could not be formatted. A null or empty format
// returns 0 and leaves the buffer untouched.
int lvswprintf(wchar_t* buffer, std::size_t bufferChars, const wchar_t* format, va_list args);
int lswprintf(wchar_t* buffer, std::size_t bufferChars, const wchar_t* format, ...);

// Wide scanning over the narrow C library scanner, field by field; s, c and [ store wchar_t texts, S and C
// narrow texts. Returns the number of fields found.
int lvswscanf(const wchar_t* input, const wchar_t* format, va_list args);
int lswscanf(const wchar_t* input, const wchar_t* format, ...);

namespace UTL {

int LTrim(char* s);
int RTrim(char* s);
int Trim(char* s);
bool HasUnicodeCharacters(const wchar_t* s);

} // namespace UTL

namespace BSS::UTI {

unsigned short BSS_UTI_wcslen(const wchar_t* s);
wchar_t* BSS_UTI_wcscat(wchar_t* dst, const wchar_t* src);
wchar_t* BSS_UTI_wcscpy(wchar_t* dst, const wchar_t* src);
wchar_t* BSS_UTI_wcsncpy(wchar_t* dst, const wchar_t* src, unsigned short n);
signed char BSS_UTI_wcscmp(const wchar_t* a, const wchar_t* b);

} // namespace BSS::UTI
