#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace arvolt {
namespace core {
namespace streamcore {

namespace {

// The shortest scientific form ("-1.2345e+02") carries the fewest digits that read back; the
// general form at that precision only places them differently.
template <class T> char* shortestGeneral(char* first, T value)
{
    char* const last = first + numberTextCapacity;
    if (!std::isfinite(value)) {
        return std::to_chars(first, last, value).ptr;
    }
    // One byte more than the text needs: atoi reads the exponent up to a terminator.
    char scientific[numberTextCapacity + 1];
    char* const end =
        std::to_chars(scientific, scientific + numberTextCapacity, value, std::chars_format::scientific).ptr;
    *end = '\0';
    char* const mark =
        static_cast<char*>(std::memchr(scientific, 'e', static_cast<std::size_t>(end - scientific)));
    int const exponent = std::atoi(mark + 1);
    char const* at = scientific;
    char* out = first;
    if (*at == '-') {
        *out++ = *at++;
    }
    char digits[numberTextCapacity];
    int count = 0;
    for (; at != mark; ++at) {
        if (*at != '.') {
            digits[count++] = *at;
        }
    }
    if (exponent < -4 || exponent >= count) {
        std::size_t const length = static_cast<std::size_t>(end - scientific);
        std::memcpy(first, scientific, length);
        return first + length;
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i) {
            *out++ = '0';
        }
        std::memcpy(out, digits, static_cast<std::size_t>(count));
        return out + count;
    }
    std::memcpy(out, digits, static_cast<std::size_t>(exponent + 1));
    out += exponent + 1;
    if (count > exponent + 1) {
        *out++ = '.';
        std::memcpy(out, digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
        out += count - exponent - 1;
    }
    return out;
}

} // namespace

char* writeShortest(char* first, double value)
{
    return shortestGeneral(first, value);
}

char* writeShortest(char* first, float value)
{
    return shortestGeneral(first, value);
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
