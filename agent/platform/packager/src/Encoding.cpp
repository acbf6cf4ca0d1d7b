/*
 * Implements the primitives under the package format: texts with a 16-bit length, and a Reader
 * that checks sizes against the bytes left. The Reader measures the stream once when it is built
 * and counts down with each read. Callers use expect to test a count before they allocate for it.
 */
#include "Encoding.h"

#include <algorithm>
#include <stdexcept>

namespace arvolt {
namespace packager {

void malformed(std::string const& reason)
{
    throw std::runtime_error("Malformed package: " + reason);
}

void Writer::text(std::string const& text)
{
    // The length field has 16 bits, so 65535 bytes is the limit.
    if (text.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("name too long for a package: " + text.substr(0, 64));
    number<std::uint16_t>(static_cast<std::uint16_t>(text.size()));
    bytes(text.data(), text.size());
}

// The maximum value of left_ stands for an unknown length. If the stream can tell its position,
// the distance to its end replaces it, and the position is restored.
Reader::Reader(std::istream& in) : in_(in), left_(std::numeric_limits<std::uint64_t>::max())
{
    std::istream::pos_type here = in_.tellg();
    if (here == std::istream::pos_type(-1)) {
        // A failed tellg may set failbit, which would block later reads; the other state bits are
        // kept.
        in_.clear(in_.rdstate() & ~std::ios::failbit);
        return;
    }
    in_.seekg(0, std::ios::end);
    std::istream::pos_type end = in_.tellg();
    in_.seekg(here);
    if (end != std::istream::pos_type(-1) && end >= here)
        left_ = static_cast<std::uint64_t>(end - here);
    in_.clear();
}

void Reader::read(void* data, std::size_t size)
{
    if (size > left_)
        malformed("needs " + std::to_string(size) + " more bytes, " + std::to_string(left_) + " left");
    in_.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
    // Catches a short stream whose length was not known beforehand.
    if (static_cast<std::size_t>(in_.gcount()) != size)
        malformed("ends early");
    left_ -= size;
}

std::string Reader::text()
{
    auto length = number<std::uint16_t>();
    expect(length, 1, "text");
    std::string text(length, '\0');
    read(text.data(), length);
    return text;
}

std::vector<char> Reader::bytes(std::uint64_t size)
{
    expect(size, 1, "entry bytes");
    std::vector<char> data;
    // Without a known length, grow only as bytes arrive.
    std::uint64_t const chunk = 1 << 16;
    // 150000 bytes arrive in steps of 65536, 65536 and 18928, so a false size on an unmeasured
    // stream costs at most one chunk more than what really arrived.
    while (data.size() < size) {
        std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - data.size()));
        std::size_t at = data.size();
        data.resize(at + step);
        read(data.data() + at, step);
    }
    return data;
}

void Reader::expect(std::uint64_t count, std::uint64_t recordSize, char const* what) const
{
    // Divides instead of multiplying, so a huge count cannot overflow: with 100 bytes left and
    // records of 12, 8 pass and 9 fail.
    if (recordSize != 0 && count > left_ / recordSize)
        malformed(std::string(what) + " count " + std::to_string(count) + " exceeds the bytes left");
}

} // namespace packager
} // namespace arvolt
