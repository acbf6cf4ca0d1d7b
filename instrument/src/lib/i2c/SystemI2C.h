#pragma once

#include <map>
#include <mutex>
#include <string>

namespace tgx {

class TavrinoLogger;

// One slave on an i2c-dev bus. Every transfer of every object holds the process-wide guard, so that
// transfers on all buses are serialised (the encoder adapter takes it to pause I2C traffic).
class SystemI2C
{
public:
    // Of a fixed type: a value outside the table is a bus without a device path, not undefined.
    enum Bus : int { Bus0 = 0, Bus1 = 1 };

    static std::recursive_mutex s_guardI2C;

    SystemI2C(Bus const& bus, unsigned char address, TavrinoLogger& logger);
    ~SystemI2C();
    SystemI2C(const SystemI2C&) = delete;
    SystemI2C& operator=(const SystemI2C&) = delete;

    void open(bool force);
    void close();
    int write(unsigned char* data, unsigned int length);
    int read(unsigned char* buffer, unsigned int length);
    std::string readBytes(unsigned int size);
    void writeBytes(std::string const& data);
    void writeAndRead(std::string const& out, std::string& in);

    static std::string pathOf(Bus bus);

private:
    std::string where() const;

    Bus m_bus;
    unsigned char m_deviceAddress;
    TavrinoLogger& m_logger;
    int m_fd = -1;
    std::recursive_mutex m_lock;
};

} // namespace tgx
