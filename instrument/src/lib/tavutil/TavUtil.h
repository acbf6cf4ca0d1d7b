#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tgx {

// Static helpers of every instrument program: thread names, scheduling and affinity, IRQ affinity,
// atomic file saving, shell commands, small file reads, hex conversion and the monotonic uptime.
class TavUtil
{
public:
    TavUtil() = delete;

    static std::uint8_t divCeil(std::uint8_t a, std::uint8_t b);
    static std::uint16_t divCeil(std::uint16_t a, std::uint16_t b);
    static std::uint32_t divCeil(std::uint32_t a, std::uint32_t b);
    static std::uint64_t divCeil(std::uint64_t a, std::uint64_t b);

    static std::string getCurrentThreadName();
    static void setCurrentThreadName(std::string const& name);

    static int tmpFile(std::string const& pattern, std::string& name);

    static std::string str2Hex(std::string const& text);
    static std::string hex2Str(std::string const& text);

    static double getUptime();

    static bool setSchedulingParams(std::thread& thread, unsigned char priority,
                                    std::vector<unsigned char> const& cpus);
    static bool setCurrentThreadSchedulingParams(unsigned char priority,
                                                 std::vector<unsigned char> const& cpus);
    static bool setThreadAffinity(std::thread& thread, std::vector<unsigned char> const& cpus);
    static bool setCurrentThreadAffinity(std::vector<unsigned char> const& cpus);
    static bool setIrqAffinity(unsigned short irq, unsigned char mask);

    // Replaces the file whole or not at all; a failure throws std::system_error with errno as its code.
    static void saveAtomic(std::string const& path, std::string const& data);
    static std::string exec(std::string const& command);
    static std::string readStringFromFile(std::string const& path);
    static std::string readLineFromFile(std::string const& path, unsigned int lineNumber);
};

} // namespace tgx
