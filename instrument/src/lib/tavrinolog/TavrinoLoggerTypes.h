#pragma once

#include <cstdint>
#include <string>

namespace tgx {

// The list (and channel) every program of the system stores its records in, and the default socket of
// the Redis instance that holds them.
inline constexpr const char* DEFAULT_REDIS_KEY = "LOG:ENTRIES";
inline constexpr const char* DEFAULT_REDIS_UDS = "/tmp/redis-cache.sock";

namespace tavrinoLogger {

// One bit per category; TRACE lies above DEBUG.
enum Category : std::uint32_t {
    FINEST = 1,
    DEBUG = 2,
    TRACE = 4,
    INFO = 8,
    WARN = 16,
    ERROR = 32,
    FATAL = 64,
    EMERG = 128,
};

enum Status : std::uint32_t {
    OK = 0,
    ERR_LOW_BAT = 1,
    ERR_INT = 2,
    ERR_STOR_EXC = 3,
    ERR_DEVMOVE = 4,
    ERR_DEVBLOCK = 5,
    ERR_STOR_COR = 6,
    ERR_SWU = 7,
    ERR_COMM = 8,
    ERR_FUNC = 9,
    ERR_OTHER = 10,
    ERR_TEMPERATURE_LOW = 11,
    ERR_TEMPERATURE_HIGH = 12,
    ERR_TEMPERATURE_CRIT = 13,
    FATAL_CALIB = 14,
    FATAL_HW = 15,
    FATAL_OTHER = 16,
    WARN_LOW_BATTERY = 17,
};

enum Component : std::uint32_t {
    UNSPEC = 0,
    EDM = 1,
    EFI = 2,
    FPGA = 3,
    LAT = 4,
    FA = 5,
    SA = 6,
    CAM = 7,
    IRCAM = 8,
    STOR = 9,
    SWUP = 10,
    SYS = 11,
    SCAN = 12,
    IMG = 13,
    GRPC = 14,
    BOOT = 15,
    IMU = 16,
    SANG = 17,
};

} // namespace tavrinoLogger

// "UNKNOWN" for a value that is not one bit of the enumeration.
const char* cat2String(tavrinoLogger::Category category);
std::string const& statusCode2Str(tavrinoLogger::Status status);
std::string const& component2Str(tavrinoLogger::Component component);
// Category value 0 for an unknown status.
tavrinoLogger::Category statusCode2Cat(tavrinoLogger::Status status);
std::string createStatusCodeWithMessage(tavrinoLogger::Status status, std::string const& message);

} // namespace tgx
