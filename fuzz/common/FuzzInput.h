#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

// The fuzz input consumed a byte at a time; zeroes once it is used up.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_used >= m_size; }
    std::uint8_t next() { return empty() ? 0 : m_data[m_used++]; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_used = 0;
};

} // namespace fuzzsupport
