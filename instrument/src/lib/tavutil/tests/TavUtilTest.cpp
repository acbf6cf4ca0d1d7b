/*
 * Exercises the TavUtil helpers against the real system: threads, files in a temporary folder,
 * shell commands and /proc. Tests that rename or pin the current thread do so in a short-lived
 * thread, which leaves the test runner unchanged. Failures are compared by exception type and
 * message through thrownText. Where the machine refuses real-time scheduling or a private mount
 * namespace, or has no usable IRQ, the test is skipped instead of failing.
 */
#include "tavutil/TavUtil.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>

using testsupport::thrownText;
using tgx::TavUtil;

namespace {

TEST(TavUtil, DivCeilRoundsUpInEveryWidth)
{
    EXPECT_EQ(4u, TavUtil::divCeil(7u, 2u));
    EXPECT_EQ(4u, TavUtil::divCeil(8u, 2u));
    EXPECT_EQ(0u, TavUtil::divCeil(0u, 3u));
    EXPECT_EQ(std::uint8_t(128), TavUtil::divCeil(std::uint8_t(255), std::uint8_t(2)));
    // 65534 / 3 is 21844.67, so the result is 21845. A sum of 65534 + 2 kept in 16 bits would wrap
    // to 0.
    EXPECT_EQ(std::uint16_t(21845), TavUtil::divCeil(std::uint16_t(65534), std::uint16_t(3)));
    EXPECT_EQ(std::uint64_t(1) << 32, TavUtil::divCeil(std::uint64_t(1) << 33, std::uint64_t(2)));
    // Adding b - 1 to the highest 64-bit value would wrap to 0; the expected 2^63 shows that the
    // rounding survives the top of the range.
    EXPECT_EQ(std::uint64_t(1) << 63, TavUtil::divCeil(~std::uint64_t(0), std::uint64_t(2)));
}

TEST(TavUtil, ThreadNamesKeepTheirFirstFifteenCharacters)
{
    std::thread([] {
        // Linux limits a thread name to 16 bytes including the closing zero, which leaves 15 of
        // these 20 letters.
        TavUtil::setCurrentThreadName("abcdefghijklmnopqrst");
        EXPECT_EQ("abcdefghijklmno", TavUtil::getCurrentThreadName());
        TavUtil::setCurrentThreadName("short");
        EXPECT_EQ("short", TavUtil::getCurrentThreadName());
    }).join();
}

TEST(TavUtil, HexConversions)
{
    EXPECT_EQ("616263", TavUtil::str2Hex("abc"));
    // The length is passed because the text starts with a zero byte, at which a plain literal
    // would end.
    EXPECT_EQ("00ff7f", TavUtil::str2Hex(std::string("\x00\xff\x7f", 3)));
    EXPECT_EQ("\x4A\x6B", TavUtil::hex2Str("4A6b"));
    // The last digit of an odd count has no partner and is dropped.
    EXPECT_EQ("\x4A", TavUtil::hex2Str("4A6"));
    // A text with a character that is no hex digit comes back unchanged as a whole, as does "4a
    // 6b" with its space.
    EXPECT_EQ("xyz", TavUtil::hex2Str("xyz"));
    EXPECT_EQ("", TavUtil::hex2Str(""));
    EXPECT_EQ("4a 6b", TavUtil::hex2Str("4a 6b"));
    EXPECT_EQ(std::string("\x00\xff", 2), TavUtil::hex2Str("00FF"));
}

TEST(TavUtil, UptimeIsMonotonic)
{
    const double first = TavUtil::getUptime();
    // Equal readings are allowed, since two calls may fall within one clock step.
    EXPECT_LE(first, TavUtil::getUptime());
    EXPECT_GT(first, 0.0);
}

TEST(TavUtil, TmpFileCreatesAUniqueOwnerOnlyFile)
{
    testsupport::TempDir dir;
    std::string name = "unchanged";
    const int fd = TavUtil::tmpFile(dir.file("t_XXXXXX"), name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_NE("unchanged", name);
    EXPECT_EQ(0, name.find(dir.file("t_")));
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(name).permissions());
    // On failure the name argument must keep its old value, so a caller cannot mistake it for a
    // created file.
    std::string kept = "unchanged";
    EXPECT_EQ(-1, TavUtil::tmpFile(dir.file("missing/t_XXXXXX"), kept));
    EXPECT_EQ("unchanged", kept);
}

TEST(TavUtil, SaveAtomicReplacesTheWholeFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("data.txt");
    // The old content is longer than the new, so any remainder of it would show up in the
    // comparison below.
    testsupport::writeFile(path, "old content that is longer");
    TavUtil::saveAtomic(path, "new");
    EXPECT_EQ("new", testsupport::readFile(path));
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(path).permissions());
    // No temporary file stays behind.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()),
                               std::filesystem::directory_iterator()));

    const std::string missing = dir.file("no/such/dir/file");
    // std::system_error derives from std::runtime_error and appends the system's error text after
    // a colon, which is why the message ends this way.
    EXPECT_EQ("saveAtomic " + missing + ": No such file or directory",
              thrownText<std::runtime_error>([&] { TavUtil::saveAtomic(missing, "x"); }));
    // A folder in the way of the rename: the temporary file is removed again.
    const std::string folder = dir.file("folder");
    std::filesystem::create_directories(folder + "/inside");
    // Position 0 means that the message starts with this text; the system's own reason after it is
    // left open.
    EXPECT_EQ(0u, thrownText<std::runtime_error>([&] {
                      TavUtil::saveAtomic(folder, "x");
                  }).find("saveAtomic " + folder + " rename: "));
    // The two entries are data.txt and folder. The iterator does not descend, so folder/inside is
    // not counted.
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir.path()),
                               std::filesystem::directory_iterator()));
}

TEST(TavUtil, ExecAnswersTheOutputOrThrowsHowTheCommandEnded)
{
    EXPECT_EQ("hello\nworld\n", TavUtil::exec("printf 'hello\\nworld\\n'"));
    const std::string big(5000, 'x');
    // printf pads an empty string to 5000 blanks and tr turns them into x, so a cut or reordered
    // long output would differ.
    EXPECT_EQ(big, TavUtil::exec("printf '%5000s' '' | tr ' ' x"));
    EXPECT_EQ("pipe cmd (exit 2) failed with exit status 2",
              thrownText<std::runtime_error>([] { TavUtil::exec("exit 2"); }));
    // $$ is the shell's own process id, so the shell dies from the signal and leaves no exit
    // status to report.
    EXPECT_EQ("pipe cmd (kill -9 $$) failed with signal 9",
              thrownText<std::runtime_error>([] { TavUtil::exec("kill -9 $$"); }));
}

TEST(TavUtil, ReadStringFromFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("f");
    testsupport::writeFile(path, std::string("a\0b\nc", 5));
    EXPECT_EQ(std::string("a\0b\nc", 5), TavUtil::readStringFromFile(path));

    // A file the kernel reports as empty is read line by line.
    const std::string status = TavUtil::readStringFromFile("/proc/self/status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ('\n', status.back());
    EXPECT_EQ(0u, status.find("Name:"));

    // The message is compared whole, including the location at its end, so this text has to follow
    // when that location changes.
    EXPECT_EQ(
        "Failed assertion 'fileToRead.good()' Could not access given file @[src/lib/tavutil/TavUtil:355]",
        thrownText<std::invalid_argument>([&] { TavUtil::readStringFromFile(dir.file("none")); }));
}

TEST(TavUtil, ReadLineFromFile)
{
    testsupport::TempDir dir;
    const std::string two = dir.file("two");
    testsupport::writeFile(two, "first\nsecond\n");
    const std::string three = dir.file("three");
    testsupport::writeFile(three, "1\n2\nthird without end");

    EXPECT_EQ("first", TavUtil::readLineFromFile(two, 1));
    EXPECT_EQ("second", TavUtil::readLineFromFile(two, 2));
    // The last line counts even without a newline after it.
    EXPECT_EQ("third without end", TavUtil::readLineFromFile(three, 3));
    EXPECT_EQ("Failed assertion 'lineCount == lineNumber || fileToRead.good()' Could not read the file "
              "@[src/lib/tavutil/TavUtil:392]",
              thrownText<std::runtime_error>([&] { TavUtil::readLineFromFile(two, 3); }));
    EXPECT_EQ(
        "Failed assertion 'lineNumber != 0' lineNumber argument cannot be 0 @[src/lib/tavutil/TavUtil:383]",
        thrownText<std::invalid_argument>([&] { TavUtil::readLineFromFile(two, 0); }));
    EXPECT_EQ(
        "Failed assertion 'fileToRead.good()' Could not access given file @[src/lib/tavutil/TavUtil:382]",
        thrownText<std::invalid_argument>([&] { TavUtil::readLineFromFile(dir.file("none"), 1); }));
}

TEST(TavUtil, SchedulingParams)
{
    std::atomic<bool> done{false};
    // The worker has to stay alive while its native handle is used below, so it waits until done
    // is set.
    std::thread worker([&done] { testsupport::waitUntil([&done] { return done.load(); }); });
    if (!TavUtil::setSchedulingParams(worker, 200, {0})) {
        // The worker must be released and joined before the skip returns, because destroying a
        // joinable std::thread ends the program.
        done = true;
        worker.join();
        GTEST_SKIP() << "real-time scheduling is refused here";
    }
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(worker.native_handle(), &policy, &param);
    EXPECT_EQ(SCHED_FIFO, policy);
    // SCHED_FIFO priorities on Linux run from 1 to 99, and the requested 200 ends up at the
    // maximum.
    EXPECT_EQ(sched_get_priority_max(SCHED_FIFO), param.sched_priority);
    cpu_set_t set;
    pthread_getaffinity_np(worker.native_handle(), sizeof set, &set);
    EXPECT_EQ(1, CPU_COUNT(&set));
    EXPECT_TRUE(CPU_ISSET(0, &set));

    // Back to the normal policy; the empty CPU list answers false.
    EXPECT_FALSE(TavUtil::setSchedulingParams(worker, 0, {}));
    // The false answer above does not mean that nothing happened: the policy has changed back
    // although the CPU list was empty.
    pthread_getschedparam(worker.native_handle(), &policy, &param);
    EXPECT_EQ(SCHED_OTHER, policy);
    done = true;
    worker.join();
}

TEST(TavUtil, CurrentThreadAffinity)
{
    std::thread([] {
        EXPECT_FALSE(TavUtil::setCurrentThreadAffinity({}));
        EXPECT_TRUE(TavUtil::setCurrentThreadAffinity({0}));
        // CPU 0 is the only one allowed now, so the thread has to be running there.
        EXPECT_EQ(0, sched_getcpu());
    }).join();
}

// The first IRQ of this machine that has an affinity file, or -1.
int someIrq()
{
    // With an error code passed, a missing /proc/irq gives an empty loop and the answer -1 instead
    // of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/irq", error)) {
        const std::string name = entry.path().filename().string();
        // Only names made of digits are IRQ folders; the check also keeps std::stoi from throwing
        // on other entries.
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            std::filesystem::exists(entry.path() / "smp_affinity")) {
            return std::stoi(name);
        }
    }
    return -1;
}

TEST(TavUtil, IrqAffinityWritesTheMaskInHexIntoTheIrqsFile)
{
    const int irq = someIrq();
    if (irq < 0) {
        GTEST_SKIP() << "no /proc/irq/<n>/smp_affinity on this machine";
    }
    testsupport::TempDir dir;
    // In the child this ordinary file takes the place of the IRQ's affinity file, so the written
    // text can be read back and the real routing stays as it is.
    const std::string stand = dir.file("smp_affinity");
    testsupport::writeFile(stand, "");
    const std::string target = "/proc/irq/" + std::to_string(irq) + "/smp_affinity";
    // The child reports through the returned text, empty for success, which is compared below as
    // outcome.failure.
    const testsupport::ChildOutcome outcome =
        testsupport::runInPrivateMountNamespace({{stand, target}}, [irq, &stand] {
            struct Case
            {
                unsigned char mask;
                const char* text;
            };
            for (const Case c : {Case{10, "a"}, Case{16, "10"}, Case{1, "1"}}) {
                // A regular file keeps longer old content where the kernel's file would not.
                testsupport::writeFile(stand, "");
                if (!TavUtil::setIrqAffinity(static_cast<unsigned short>(irq), c.mask)) {
                    return std::string("setIrqAffinity answered false");
                }
                const std::string text = testsupport::readFile(stand);
                if (text != c.text) {
                    return "mask " + std::to_string(c.mask) + " wrote \"" + text + "\"";
                }
            }
            return std::string();
        });
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ("", outcome.failure);
    // The file keeps the text of the last case, mask 1, so this expectation depends on the order
    // of the cases.
    EXPECT_EQ("1", testsupport::readFile(stand));
}

TEST(TavUtil, IrqAffinityOfAMissingIrqAnswersFalse)
{
    // Capturing has to start before the call, which prints its failure to stderr; errno 2 is
    // ENOENT, as no such IRQ path exists.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TavUtil::setIrqAffinity(65535, 1));
    EXPECT_EQ("setIrqAffinity(): failed for IRQ 65535 (errno 2)", testing::internal::GetCapturedStderr());
}

} // namespace
