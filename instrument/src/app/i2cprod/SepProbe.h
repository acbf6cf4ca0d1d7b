#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tgx::i2cprod {

// One run of i2cprod on an opened i2c-dev slave: the command and its replies, or the collection of
// pending messages. Every read exchange that announced a length ends with the release byte 0x04.
class SepProbe
{
public:
    struct Settings
    {
        unsigned bus = 0;
        unsigned address = 0x65;
        bool haveCommand = false;
        std::uint32_t command = 0;
        bool debug = false;
        bool dryRun = false;
        bool waitForResponse = false;
        std::vector<std::uint8_t> payload;
    };

    static constexpr int c_maxRounds = 1000;

    SepProbe(Settings settings, std::FILE* out, std::FILE* err);
    ~SepProbe();
    SepProbe(const SepProbe&) = delete;
    SepProbe& operator=(const SepProbe&) = delete;

    // The pause before the length is read again; a second by default.
    void setWait(std::function<void()> wait) { m_wait = std::move(wait); }

    // Opens the bus, runs and closes it; answers the exit code.
    int run();

    // "ERROR: ", the system error text and ": " when error is not 0, then the message.
    static void reportError(std::FILE* err, int error, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

private:
    using Buffer = std::array<std::uint8_t, 256>;

    bool open();
    int collect();
    int command();
    int readBytes(std::uint8_t* buffer, std::size_t count);
    int readLength(unsigned& length);
    bool writeBytes(const std::uint8_t* data, std::size_t count);
    bool release();
    // Reads a reply of the announced length into the buffer (at most its size); the count or -1.
    int readReply(unsigned length, Buffer& buffer);
    void printReply(const Buffer& buffer, std::size_t count);
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Settings m_settings;
    std::FILE* m_out;
    std::FILE* m_err;
    std::function<void()> m_wait;
    int m_fd = -1;
};

} // namespace tgx::i2cprod
