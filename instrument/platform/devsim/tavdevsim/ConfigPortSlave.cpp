/*
 * Answers each bus read according to the command byte of the last accepted write, so a write
 * selects what the reads after it return. The setters replace the stored answers, and one mutex
 * guards these together with the selected command and the log of plain writes. An answer is looked
 * up at read time, so a value set between the command and its read is the one returned.
 */
#include "tavdevsim/ConfigPortSlave.h"

#include <algorithm>
#include <cerrno>

namespace tavdevsim {

namespace {

constexpr std::uint8_t c_readDeviceId = 0xE0;
constexpr std::uint8_t c_readStatus = 0x3C;
constexpr std::uint8_t c_readUserCode = 0xC0;
constexpr std::uint8_t c_readFeatureRow = 0xE7;
constexpr std::uint8_t c_readFeatureBits = 0xFB;

// These codes must match the cases in read(): a code missing here would be logged as a plain
// write, and one missing there would read as 0xFF bytes.
bool isRead(std::uint8_t command)
{
    return command == c_readDeviceId || command == c_readStatus || command == c_readUserCode ||
           command == c_readFeatureRow || command == c_readFeatureBits;
}

} // namespace

ConfigPortSlave::ConfigPortSlave() : m_deviceId{0x01, 0x2B, 0x20, 0x43} {}

void ConfigPortSlave::setDeviceId(const std::array<std::uint8_t, 4>& bytes)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_deviceId = bytes;
}

void ConfigPortSlave::setStatus(const std::array<std::uint8_t, 4>& bytes)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_status = bytes;
}

void ConfigPortSlave::setUserCode(const std::array<std::uint8_t, 4>& bytes)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_userCode = bytes;
}

void ConfigPortSlave::setFeatureRow(const std::array<std::uint8_t, 8>& bytes)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_featureRow = bytes;
}

void ConfigPortSlave::setFeatureBits(const std::array<std::uint8_t, 2>& bytes)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_featureBits = bytes;
}

void ConfigPortSlave::setFailing(bool failing)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_failing = failing;
}

std::vector<std::vector<std::uint8_t>> ConfigPortSlave::plainWrites() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_plainWrites;
}

int ConfigPortSlave::write(const std::uint8_t* data, std::size_t length)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_failing) {
        return -EIO;
    }
    // The command stays selected for repeated reads until another write replaces it; a failed
    // write returns earlier and leaves it alone. An empty write selects 0, which is no read
    // command, so it is logged as an empty entry.
    m_command = length > 0 ? data[0] : 0;
    if (!isRead(m_command)) {
        m_plainWrites.emplace_back(data, data + length);
    }
    return static_cast<int>(length);
}

int ConfigPortSlave::read(std::uint8_t* buffer, std::size_t length)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_failing) {
        return -EIO;
    }
    const std::uint8_t* answer = nullptr;
    std::size_t size = 0;
    switch (m_command) {
    case c_readDeviceId:
        answer = m_deviceId.data();
        size = m_deviceId.size();
        break;
    case c_readStatus:
        answer = m_status.data();
        size = m_status.size();
        break;
    case c_readUserCode:
        answer = m_userCode.data();
        size = m_userCode.size();
        break;
    case c_readFeatureRow:
        answer = m_featureRow.data();
        size = m_featureRow.size();
        break;
    case c_readFeatureBits:
        answer = m_featureBits.data();
        size = m_featureBits.size();
        break;
    default:
        break;
    }
    // The port drives 0xFF past its answer, as an idle bus reads.
    std::fill(buffer, buffer + length, 0xFF);
    // No answer is selected before the first write or after a plain one, and the buffer then stays
    // 0xFF. The shorter length wins: four bytes read of the two feature bytes give both and then
    // FF FF, while four bytes read of the feature row give its first four.
    if (answer != nullptr) {
        std::copy(answer, answer + std::min(size, length), buffer);
    }
    return static_cast<int>(length);
}

} // namespace tavdevsim
