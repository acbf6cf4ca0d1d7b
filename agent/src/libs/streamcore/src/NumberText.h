#pragma once

#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// Room for the longest number text below, with a spare byte.
constexpr int numberTextCapacity = 32;

// The shortest general-notation text ("%g" style at the smallest precision) that reads back as the
// same value; "inf", "-inf", "nan" and "-nan" for the others. Writes at most numberTextCapacity
// bytes and returns the end.
char* writeShortest(char* first, double value);
char* writeShortest(char* first, float value);

template <class T> void appendShortest(std::string& out, T value)
{
    char text[numberTextCapacity];
    out.append(text, writeShortest(text, value));
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
