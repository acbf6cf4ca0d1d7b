#include "../common/FuzzInput.h"
#include "i2cprod/SepProbe.h"
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// i2cprod's reply and collect loops against a slave whose every answer the input chooses: lengths,
// bytes, empty, short and failed reads. No read asks for more than the 256-byte buffers hold, and every
// length read that announced a non-zero length is followed by the release byte before the next length
// read or the end of the run.
namespace {

using fuzzsupport::Input;

class FuzzBus : public tgx::devio::Backend
{
public:
    FuzzBus(Input& input, bool collecting) : m_input(input), m_written(collecting) {}

    int open(const char*, int, mode_t) override { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int, unsigned long, unsigned long) override { return 0; }

    ssize_t write(int, const void* buffer, std::size_t count) override
    {
        const bool release = count == 1 && *static_cast<const std::uint8_t*>(buffer) == 0x04;
        if (m_owed && !release) {
            std::abort();
        }
        if (release) {
            m_owed = false;
            m_remaining = 0;
        }
        m_written = true;
        return static_cast<ssize_t>(count);
    }

    ssize_t read(int, void* buffer, std::size_t count) override
    {
        if (count == 0 || count > 256) {
            std::abort();
        }
        // While a length is owed only the reply itself is read, never beyond it.
        if (m_owed && count > m_remaining) {
            std::abort();
        }
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        if (m_input.empty()) {
            errno = EIO;
            return -1;
        }
        const std::uint8_t control = m_input.next();
        if (control % 5 == 0) {
            errno = EIO;
            return -1;
        }
        if (control % 5 == 1) {
            return 0;
        }
        if (count == 2 && !m_owed && m_written) {
            const unsigned length =
                (control % 5 == 2) ? m_input.next() : m_input.next() | (m_input.next() << 8);
            bytes[0] = static_cast<std::uint8_t>(length & 0xFF);
            bytes[1] = static_cast<std::uint8_t>(length >> 8);
            m_owed = length != 0;
            m_remaining = length < 256 ? length : 256;
            return 2;
        }
        std::size_t given = count;
        if (control % 5 == 3) {
            given = m_input.next() % count;
        }
        for (std::size_t i = 0; i < given; ++i) {
            bytes[i] = m_input.next();
        }
        if (m_owed) {
            m_remaining -= given;
        }
        return static_cast<ssize_t>(given);
    }

    bool owed() const { return m_owed; }

private:
    Input& m_input;
    bool m_owed = false;
    // Collect mode reads lengths from the start; a command run first flushes and writes.
    bool m_written = false;
    std::size_t m_remaining = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "w");
    Input input(data, size);
    const std::uint8_t mode = input.next();
    tgx::i2cprod::SepProbe::Settings settings;
    settings.haveCommand = mode % 3 != 0;
    settings.waitForResponse = mode % 3 != 2;
    settings.command = 0x2105;
    settings.payload = {1, 2};
    FuzzBus bus(input, !settings.haveCommand);
    tgx::devio::BackendScope scope(bus);
    tgx::i2cprod::SepProbe probe(settings, sink, sink);
    probe.setWait([] {});
    probe.run();
    if (bus.owed()) {
        std::abort();
    }
    return 0;
}
