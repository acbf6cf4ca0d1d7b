#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzsupport {

// The fuzz input consumed a byte at a time; zeroes once it is used up.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_used >= m_size; }
    std::uint8_t next() { return empty() ? 0 : m_data[m_used++]; }
    // The next count bytes, as count calls of next() would give them, in one copy.
    void take(std::uint8_t* out, std::size_t count)
    {
        const std::size_t left = empty() ? 0 : m_size - m_used;
        const std::size_t copied = count < left ? count : left;
        if (copied > 0) {
            std::memcpy(out, m_data + m_used, copied);
        }
        std::memset(out + copied, 0, count - copied);
        m_used += copied;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_used = 0;
};

} // namespace fuzzsupport
