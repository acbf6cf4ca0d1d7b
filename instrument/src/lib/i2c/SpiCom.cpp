/*
 * Opens a spidev device, fixes its mode and 8-bit word size, and runs full-duplex transfers on it
 * through ioctl. Set-up errors throw from the constructor, while a failed transfer is logged and
 * returned as false, so callers have to check the result.
 */
#include "i2c/SpiCom.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace tgx {

using Category = TavrinoLogger::Category;

SpiCom::SpiCom(std::string device, unsigned int defaultSpeedHz, int mode, TavrinoLogger& logger)
    : m_device(std::move(device)), m_defaultSpeedHz(defaultSpeedHz), m_logger(logger)
{
    const char* failure = nullptr;
    m_fd = devio::open(m_device.c_str(), O_RDWR);
    std::uint8_t spiMode = static_cast<std::uint8_t>(mode & 0xff);
    std::uint8_t bits = 8;
    if (m_fd < 0) {
        m_logger.log(Category::ERROR, "SpiCom", "Can't open %s", m_device.c_str());
        failure = "open";
    } else if (devio::ioctl(m_fd, SPI_IOC_WR_MODE, &spiMode) < 0) {
        failure = "can't set spi mode";
    } else if (devio::ioctl(m_fd, SPI_IOC_RD_MODE, &spiMode) < 0) {
        failure = "can't get spi mode";
    } else if (devio::ioctl(m_fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0) {
        failure = "can't set bits per word (8)";
    }
    // Common exit for the failed steps above. The destructor will not run after the throw, so an
    // open descriptor is closed here.
    if (failure != nullptr) {
        if (m_fd >= 0) {
            m_logger.log(Category::ERROR, "SpiCom", "%s", failure);
            devio::close(m_fd);
            m_fd = -1;
        }
        throw std::runtime_error("SPI device intialization failed");
    }
}

SpiCom::~SpiCom()
{
    if (m_fd >= 0) {
        devio::close(m_fd);
    }
}

bool SpiCom::transfer(char const* transmit, char* receive, unsigned int length, unsigned int speedHz)
{
    // Fields not set below stay zero, which leaves the word size to the device setting made in the
    // constructor.
    spi_ioc_transfer record{};
    record.tx_buf = reinterpret_cast<std::uintptr_t>(transmit);
    // Both buffers must hold length bytes, because a byte is received for every byte sent.
    record.rx_buf = reinterpret_cast<std::uintptr_t>(receive);
    record.len = length;
    record.speed_hz = speedHz != 0 ? speedHz : m_defaultSpeedHz;
    if (devio::ioctl(m_fd, SPI_IOC_MESSAGE(1), &record) < 0) {
        m_logger.log(Category::ERROR, "transfer", "ioctl failed: reason (%s)", std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace tgx
