#pragma once

#include <limits>
#include <optional>
#include <type_traits>

namespace tgx {

// Numbers given as text on a command line. The whole text must be the number: no blanks, no sign but a
// minus for a signed type, nothing after the digits, and the value inside the type's range. The base is
// strtol's: 0 takes the prefixes 0x (hexadecimal) and 0 (octal).
class NumberText
{
public:
    NumberText() = delete;

    template <class T> static std::optional<T> parse(const char* text, int base)
    {
        static_assert(std::is_integral_v<T>, "an integer type");
        if constexpr (std::is_signed_v<T>) {
            const auto value = parseSigned(text, base);
            if (!value || *value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max()) {
                return std::nullopt;
            }
            return static_cast<T>(*value);
        } else {
            const auto value = parseUnsigned(text, base);
            if (!value || *value > std::numeric_limits<T>::max()) {
                return std::nullopt;
            }
            return static_cast<T>(*value);
        }
    }

    static std::optional<long long> parseSigned(const char* text, int base);
    static std::optional<unsigned long long> parseUnsigned(const char* text, int base);
};

} // namespace tgx
