#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace BSS::UTI {

// Appends text to a fixed buffer of size bytes; an overflow is fatal.
void BSS_UTI_appendString(char* dst, unsigned int size, const char* text);
void BSS_UTI_toUpper(std::string& text);

bool startsWith(const std::string& text, const std::string& prefix);
bool endsWith(const std::string& text, const std::string& suffix);
bool isNullOrEmpty(const char* text);
void replaceAll(std::string& text, const std::string& from, const std::string& to);

// Bounded formatting; a negative size throws the numeric-cast error.
int vsnprintf(char* buffer, int size, const char* format, va_list args);
int snprintf(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

void copyStringToBufferAndTerminateWithNull(char* dst, int size, const std::string& text);
int CopyStringToBuffer(const std::string& text, char* dst, unsigned int size);

// Appends data with line feed as "\n", carriage return as "\r", printable bytes as themselves and every
// other byte as a backslash and two lower-case hex digits.
void escapeNonAscii(std::string& out, const unsigned char* data, unsigned int length);

int compareStringsIgnoringCase(const std::string& a, const std::string& b);
bool isLexicographycallySmallerIgnoringCase(const std::string& a, const std::string& b);

std::string LTrim(const std::string& text, const std::string& set);
std::string RTrim(const std::string& text, const std::string& set);
std::string Trim(const std::string& text, const std::string& set);

// Appends the pieces between delimiters; empty pieces are kept except after the last delimiter. An empty
// delimiter appends the whole text as one piece.
void BSS_UTI_splitString(std::vector<std::string>& out, const std::string& text, const std::string& delim);
void BSS_UTI_splitString(std::vector<std::wstring>& out, const std::wstring& text, const std::wstring& delim);

std::string toString(double value, int precision, int width, char fill);
std::wstring toWString(double value, int precision, int width, wchar_t fill);
std::string toString(int value);
std::wstring toWString(int value);

} // namespace BSS::UTI
