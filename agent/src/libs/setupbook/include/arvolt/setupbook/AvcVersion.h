#pragma once

#include <cstdint>
#include <string>

class AvcVersion
{
public:
    AvcVersion() = default;
    AvcVersion(std::uint8_t major, std::uint8_t minor, std::uint16_t patch)
        : major_(major), minor_(minor), patch_(patch)
    {
    }

    // -1, 0 or 1 by major, then minor, then patch.
    int compare(AvcVersion const& other) const;
    bool operator>(AvcVersion const& other) const { return compare(other) == 1; }
    bool operator==(AvcVersion const& other) const { return compare(other) == 0; }

    static AvcVersion null() { return AvcVersion(); }
    // One to three dot-separated numbers; the empty text is 0.0.0.
    static AvcVersion fromString(std::string const& text);

    int getValues(std::uint8_t* major, std::uint8_t* minor, std::uint16_t* patch) const;

private:
    std::uint8_t major_ = 0;
    std::uint8_t minor_ = 0;
    std::uint16_t patch_ = 0;
};
