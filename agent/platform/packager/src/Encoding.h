#pragma once

#include <arvolt/packager/Records.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace arvolt {
namespace packager {

// Little-endian writer.
class Writer
{
public:
    explicit Writer(std::ostream& out) : out_(out) {}

    template <typename T> void number(T value)
    {
        auto bits = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            out_.put(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    void bytes(void const* data, std::size_t size) { out_.write(static_cast<char const*>(data), size); }
    // u16 length and the text; longer texts cannot be encoded.
    void text(std::string const& text);

private:
    std::ostream& out_;
};

// Little-endian reader that knows how many bytes are left (when the stream can tell) and refuses
// any length beyond them before allocating.
class Reader
{
public:
    explicit Reader(std::istream& in);

    template <typename T> T number()
    {
        unsigned char raw[sizeof(T)];
        read(raw, sizeof(T));
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits |= static_cast<std::uint64_t>(raw[i]) << (8 * i);
        return static_cast<T>(bits);
    }
    void read(void* data, std::size_t size);
    std::string text();
    std::vector<char> bytes(std::uint64_t size);
    // Fails unless count records of at least recordSize bytes each can still follow.
    void expect(std::uint64_t count, std::uint64_t recordSize, char const* what) const;

private:
    std::istream& in_;
    std::uint64_t left_;
};

[[noreturn]] void malformed(std::string const& reason);

// The package body after the header, in the layout the readers take.
void writeShapes(SampleDataShapeHelper const& shapes, std::ostream& out);
void writeSamples(std::vector<SampleDataHelper> const& samples, std::ostream& out);

} // namespace packager
} // namespace arvolt
