#pragma once

#include <string>

namespace tgx {

class TavrinoLogger;

// One spidev device in a fixed mode with 8-bit words; each transfer is full duplex.
class SpiCom
{
public:
    SpiCom(std::string device, unsigned int defaultSpeedHz, int mode, TavrinoLogger& logger);
    ~SpiCom();
    SpiCom(const SpiCom&) = delete;
    SpiCom& operator=(const SpiCom&) = delete;

    bool transfer(char const* transmit, char* receive, unsigned int length, unsigned int speedHz);

private:
    int m_fd = -1;
    std::string m_device;
    unsigned int m_defaultSpeedHz;
    TavrinoLogger& m_logger;
};

} // namespace tgx
