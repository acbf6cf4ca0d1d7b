#pragma once

#include <string>

namespace tgx {

class TavrinoLogger;

// One sysfs GPIO line: exported, its direction (and for inputs its edge) set, its value file held open;
// edges are waited for with epoll on the value file.
class Gpio
{
public:
    enum Direction { Input = 0, Output = 1 };
    enum Edge { None = 0, Falling = 1, Rising = 2 };

    Gpio(unsigned short number, Direction direction, Edge edge, TavrinoLogger& logger);
    ~Gpio();
    Gpio(const Gpio&) = delete;
    Gpio& operator=(const Gpio&) = delete;

    // 0 or 1; a failed read gives 1 (as callers of old expect), readValue tells failure apart.
    int getValue() const;
    // 0 or 1, or -1 when the value could not be read.
    int readValue() const;
    void flush();
    bool setValue(unsigned char value);
    bool waitIrq(int timeoutMs, bool checkLevel);

    static const char* basePath();

private:
    std::string linePath() const;
    bool exportGpio();
    bool setDirection();
    bool setIrqEdge();
    void gpioValueOpen();
    void setupEpoll();
    int readByte(char& byte) const;

    unsigned short m_number;
    Direction m_direction;
    Edge m_edge;
    TavrinoLogger& m_logger;
    int m_valueFd = -1;
    int m_epollFd = -1;
};

} // namespace tgx
