/*
 * Checks the device I/O functions in both of their states: with no backend installed, calls go to
 * the system, and with one installed through BackendScope, they go to that backend.
 * RecordingBackend answers a fake descriptor itself and keeps what was opened, written and
 * requested, so a test can compare the records once the calls are done. The last test uses the
 * same recording to see what TavUtil::setIrqAffinity opens and writes.
 */
#include "tavutil/DevIo.h"
#include "tavutil/TavUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Answers opens of "/sim/..." itself and records the writes to them; everything else reaches the system.
class RecordingBackend : public tgx::devio::Backend
{
public:
    // Must differ from the real descriptors a test opens. The kernel hands out the lowest free
    // number, so a few pipes stay far below 1000.
    static constexpr int kSimFd = 1000;

    int open(const char* path, int flags, mode_t mode) override
    {
        // IRQ paths are answered here as well, which keeps the affinity test away from the
        // machine's real interrupt routing. rfind with position 0 is a prefix test.
        if (std::string(path).rfind("/proc/irq/", 0) == 0 || std::string(path).rfind("/sim/", 0) == 0) {
            openedPaths.push_back(path);
            return kSimFd;
        }
        return Backend::open(path, flags, mode);
    }
    int close(int fd) override { return fd == kSimFd ? 0 : Backend::close(fd); }
    ssize_t write(int fd, const void* buffer, std::size_t count) override
    {
        if (fd != kSimFd) {
            return Backend::write(fd, buffer, count);
        }
        written.append(static_cast<const char*>(buffer), count);
        return static_cast<ssize_t>(count);
    }
    int ioctl(int fd, unsigned long request, unsigned long argument) override
    {
        // Unlike write, this records before looking at the descriptor, so requests on real
        // descriptors are kept too.
        requests.push_back(request);
        arguments.push_back(argument);
        return fd == kSimFd ? 7 : Backend::ioctl(fd, request, argument);
    }

    std::vector<std::string> openedPaths;
    std::string written;
    std::vector<unsigned long> requests;
    std::vector<unsigned long> arguments;
};

TEST(DevIo, WithoutBackendTheSystemAnswers)
{
    ASSERT_EQ(nullptr, tgx::devio::installedBackend());
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    EXPECT_EQ(3, tgx::devio::write(fds[1], "abc", 3));
    char buffer[4] = {};
    EXPECT_EQ(3, tgx::devio::read(fds[0], buffer, 3));
    EXPECT_STREQ("abc", buffer);
    int pending = -1;
    EXPECT_EQ(0, tgx::devio::ioctl(fds[0], FIONREAD, &pending));
    EXPECT_EQ(0, pending);
    // Timeout 0 returns at once. The pipe is drained but its write end is still open, so no event
    // is ready; closing fds[1] first would report a hang-up.
    pollfd poller{fds[0], POLLIN, 0};
    EXPECT_EQ(0, tgx::devio::poll(&poller, 1, 0));
    EXPECT_EQ(0, tgx::devio::close(fds[0]));
    EXPECT_EQ(0, tgx::devio::close(fds[1]));
    EXPECT_EQ(-1, tgx::devio::open("/nonexistent/dev", O_RDONLY));
}

TEST(DevIo, AnInstalledBackendAnswersUntilItsScopeEnds)
{
    // Declared outside the scope so that its records can still be read after the scope has ended.
    RecordingBackend backend;
    {
        tgx::devio::BackendScope scope(backend);
        EXPECT_EQ(&backend, tgx::devio::installedBackend());
        const int fd = tgx::devio::open("/sim/dev", O_RDWR);
        EXPECT_EQ(RecordingBackend::kSimFd, fd);
        EXPECT_EQ(2, tgx::devio::write(fd, "xy", 2));
        int value = 0;
        EXPECT_EQ(7, tgx::devio::ioctl(fd, 0x1234, &value));
        EXPECT_EQ(7, tgx::devio::ioctl(fd, 0x0703, 0x20));
        EXPECT_EQ(0, tgx::devio::close(fd));
        // The defaults of the backend still reach the system.
        int fds[2];
        ASSERT_EQ(0, ::pipe(fds));
        EXPECT_EQ(1, tgx::devio::write(fds[1], "z", 1));
        EXPECT_EQ(0, tgx::devio::close(fds[0]));
        EXPECT_EQ(0, tgx::devio::close(fds[1]));
    }
    EXPECT_EQ(nullptr, tgx::devio::installedBackend());
    EXPECT_EQ(std::vector<std::string>{"/sim/dev"}, backend.openedPaths);
    EXPECT_EQ("xy", backend.written);
    ASSERT_EQ(2u, backend.requests.size());
    EXPECT_EQ(0x1234u, backend.requests[0]);
    // The pointer form of ioctl arrives as an address in an integer, so only non-zero can be
    // expected; the integer form keeps its value.
    EXPECT_NE(0u, backend.arguments[0]);
    EXPECT_EQ(0x20u, backend.arguments[1]);
}

TEST(DevIo, IrqAffinityGoesThroughTheSeamAsLowerCaseHex)
{
    struct Case
    {
        unsigned short irq;
        unsigned char mask;
        const char* path;
        const char* text;
    };
    const Case cases[] = {
        {5, 3, "/proc/irq/5/smp_affinity", "3"},
        {42, 10, "/proc/irq/42/smp_affinity", "a"},
        {7, 16, "/proc/irq/7/smp_affinity", "10"},
        {7, 255, "/proc/irq/7/smp_affinity", "ff"},
    };
    for (const Case& c : cases) {
        // A new backend for each case keeps openedPaths and written free of earlier cases.
        RecordingBackend backend;
        tgx::devio::BackendScope scope(backend);
        EXPECT_TRUE(tgx::TavUtil::setIrqAffinity(c.irq, c.mask));
        ASSERT_EQ(1u, backend.openedPaths.size());
        EXPECT_EQ(c.path, backend.openedPaths[0]);
        EXPECT_EQ(c.text, backend.written) << "mask " << int(c.mask);
    }
}

} // namespace
