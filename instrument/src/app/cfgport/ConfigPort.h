#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tgx::cfgport {

// The FPGA configuration port on an i2c-dev slave: plain command writes (skipped in a dry run) and
// write-then-read transfers (sent also in a dry run). Remembers whether any transfer failed.
class ConfigPort
{
public:
    using Row = std::array<std::uint8_t, 8>;

    ConfigPort(bool debug, bool dryRun);
    ~ConfigPort();
    ConfigPort(const ConfigPort&) = delete;
    ConfigPort& operator=(const ConfigPort&) = delete;

    // Opens "/dev/i2c-<bus>" at the address; prints the error and answers false on failure.
    bool open(unsigned bus, unsigned address);
    void close();

    void plainWrite(const std::vector<std::uint8_t>& bytes);
    // Sends the 4 command bytes and reads count bytes into a zeroed row.
    Row readTransfer(const std::array<std::uint8_t, 4>& command, std::size_t count);
    void wait(unsigned milliseconds);

    // The numbered commands; false for a number that names none.
    static bool isCommand(unsigned long number);
    void runCommand(unsigned long number);
    void testSequence();

    bool anyFailed() const { return m_failed; }

private:
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void printStatus();

    bool m_debug;
    bool m_dryRun;
    int m_fd = -1;
    unsigned m_address = 0;
    bool m_failed = false;
};

} // namespace tgx::cfgport
