#pragma once

#include "tavdevsim/DeviceModels.h"

#include <array>
#include <mutex>
#include <vector>

namespace tavdevsim {

// The FPGA's configuration port as an I2C slave (at 0x40 on the board): a read command written and
// then read answers the device id, status register, user code (4 bytes each), the feature row (8) or
// the feature bits (2); every other write is a plain command, kept in order. With failing set, every
// transfer fails with EIO.
class ConfigPortSlave : public I2cSlaveModel
{
public:
    static constexpr std::uint8_t c_address = 0x40;

    ConfigPortSlave();

    void setDeviceId(const std::array<std::uint8_t, 4>& bytes);
    void setStatus(const std::array<std::uint8_t, 4>& bytes);
    void setUserCode(const std::array<std::uint8_t, 4>& bytes);
    void setFeatureRow(const std::array<std::uint8_t, 8>& bytes);
    void setFeatureBits(const std::array<std::uint8_t, 2>& bytes);
    void setFailing(bool failing);

    // The plain command writes, in order.
    std::vector<std::vector<std::uint8_t>> plainWrites() const;

    int write(const std::uint8_t* data, std::size_t length) override;
    int read(std::uint8_t* buffer, std::size_t length) override;

private:
    mutable std::mutex m_mutex;
    std::array<std::uint8_t, 4> m_deviceId;
    std::array<std::uint8_t, 4> m_status{};
    std::array<std::uint8_t, 4> m_userCode{};
    std::array<std::uint8_t, 8> m_featureRow{};
    std::array<std::uint8_t, 2> m_featureBits{};
    bool m_failing = false;
    std::uint8_t m_command = 0;
    std::vector<std::vector<std::uint8_t>> m_plainWrites;
};

} // namespace tavdevsim
