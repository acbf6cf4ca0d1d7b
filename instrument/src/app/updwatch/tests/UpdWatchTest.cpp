#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

int updwatchMain(int argc, char** argv);

namespace {

// A listening unix socket at the path; -1 on failure.
int listenAt(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // bind fails if the path already exists, so a test that listens repeatedly has to unlink the
    // socket file between rounds.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        return -1;
    }
    return fd;
}

std::vector<std::uint8_t> record(std::uint32_t status)
{
    std::vector<std::uint8_t> bytes(2400, 0);
    std::memcpy(bytes.data() + 4, &status, sizeof status);
    return bytes;
}

// The test's own /tmp (the socket's folder) and an overlay on /usr/bin in the namespace that holds the
// recording LED script; the host's folders stay as they are.
class UpdWatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.file("tmp"));
        std::filesystem::create_directories(m_dir.file("tmp/scratch"));
        // The server under another uid binds in the test's /tmp.
        ::chmod(m_dir.path().c_str(), 0755);
        ::chmod(m_dir.file("tmp").c_str(), 0777);
    }

    // This is the outside name of what the program opens as /tmp/swupdateprog. It has to fit into
    // the 107 characters that listenAt copies, or the socket would be bound under a shortened
    // name.
    std::string socketPath() const { return m_dir.file("tmp/swupdateprog"); }

    // Runs updwatch in the namespace, where the test's tmp folder is /tmp; its output lands in out.txt,
    // err.txt and code.txt there.
    testsupport::ChildOutcome runWatcher(std::vector<std::string> arguments, bool withScript)
    {
        const std::string root = "/tmp";
        return testsupport::runInPrivateMountNamespace(
            {{m_dir.file("tmp"), "/tmp"}}, [=]() mutable -> std::string {
                if (withScript) {
                    const std::string scratch = "/tmp/scratch";
                    // An overlay needs its upper and work folders on one file system that supports
                    // them, which the tmpfs provides whatever the test folder lies on. Exit code
                    // 77 tells the caller that a mount was refused, so it can skip instead of
                    // fail.
                    if (::mount("tmpfs", scratch.c_str(), "tmpfs", 0, nullptr) != 0) {
                        ::_exit(77);
                    }
                    std::filesystem::create_directories(scratch + "/upper");
                    std::filesystem::create_directories(scratch + "/work");
                    const std::string options =
                        "lowerdir=/usr/bin,upperdir=" + scratch + "/upper,workdir=" + scratch + "/work";
                    if (::mount("overlay", "/usr/bin", "overlay", 0, options.c_str()) != 0) {
                        ::_exit(77);
                    }
                    testsupport::writeFile("/usr/bin/swupdate_led.sh",
                                           "#!/bin/sh\necho \"$1\" >> " + root + "/led.txt\n");
                    ::chmod("/usr/bin/swupdate_led.sh", 0755);
                }
                arguments.insert(arguments.begin(), "updwatch");
                const testsupport::ProgramOutput output =
                    testsupport::runProgramMain(updwatchMain, arguments);
                testsupport::writeFile(root + "/out.txt", output.out);
                testsupport::writeFile(root + "/err.txt", output.err);
                testsupport::writeFile(root + "/code.txt", std::to_string(output.code));
                return std::string();
            });
    }

    testsupport::TempDir m_dir;
};

TEST_F(UpdWatchTest, StateChangesAreReportedOnce)
{
    struct Case
    {
        std::vector<std::uint32_t> statuses;
        std::string printed;
        std::string led;
    };
    // In the first case the 1 sets the LED to RUN, the 2 finds the start flag and leaves the LED
    // alone, the repeated 2 and 3 are dropped, and the 3 sets SUCCESS. In the last case the flag
    // survives the 6, so the 2 prints RUN without a second LED call.
    const std::vector<Case> cases = {
        {{1, 2, 2, 3, 3, 6}, "START\n\nRUN\n\n\n\nSUCCESS !\n\nDONE.\n", "RUN\nSUCCESS\n"},
        // A RUN without START drives the LED itself; unknown states print nothing but still count.
        {{2, 5, 4}, "RUN\n\n\n\nFAILURE !\n", "RUN\nFAILURE\n"},
        {{1, 1, 6, 2}, "START\n\n\nDONE.\nRUN\n\n", "RUN\n"},
    };
    for (const Case& c : cases) {
        // The script appends to its log, so lines from the previous case would otherwise be
        // compared again.
        std::filesystem::remove(m_dir.file("tmp/led.txt"));
        // Listening starts before the program does, so its first attempt connects even if the
        // server thread has not reached accept yet.
        const int listener = listenAt(socketPath());
        ASSERT_GE(listener, 0);
        std::thread server([&] {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0) {
                return;
            }
            // Gone before the connection closes: the reconnection finds nothing and the program ends.
            ::unlink(socketPath().c_str());
            for (const std::uint32_t status : c.statuses) {
                const std::vector<std::uint8_t> bytes = record(status);
                EXPECT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), 2400);
            }
            ::close(peer);
        });
        const testsupport::ChildOutcome outcome = runWatcher({}, true);
        // If the program never connected, the server thread is still blocked in accept. The
        // shutdown wakes it, and the join must come before the skip returns, because destroying a
        // joinable thread terminates the process.
        if (!outcome.ran || (outcome.exited && outcome.exitCode == 77)) {
            ::shutdown(listener, SHUT_RDWR);
            server.join();
            ::close(listener);
            GTEST_SKIP() << (outcome.ran ? "no overlay on /usr/bin in a private mount namespace here"
                                         : outcome.skipReason);
        }
        server.join();
        ::close(listener);
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(testsupport::readFile(m_dir.file("tmp/code.txt")), "1");
        EXPECT_EQ(testsupport::readFile(m_dir.file("tmp/out.txt")),
                  "Trying to connect to SWUpdate...\nConnected\n" + c.printed +
                      "Connection closing..\nTrying to connect to SWUpdate...\n");
        EXPECT_EQ(testsupport::readFile(m_dir.file("tmp/led.txt")), c.led);
        const std::string err = testsupport::readFile(m_dir.file("tmp/err.txt"));
        EXPECT_THAT(err, testing::HasSubstr("led cmd returned 0\n"));
        EXPECT_THAT(err, testing::HasSubstr("no communication with swupdate\n"));
    }
}

TEST_F(UpdWatchTest, NoDaemonExitsAtOnce)
{
    const testsupport::ChildOutcome outcome = runWatcher({}, false);
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    EXPECT_EQ(testsupport::readFile(m_dir.file("tmp/code.txt")), "1");
    EXPECT_EQ(testsupport::readFile(m_dir.file("tmp/err.txt")), "no communication with swupdate\n");
}

TEST_F(UpdWatchTest, PeerUnderAnotherUidIsNotTrusted)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "a server under another uid needs root to change its uid";
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ::close(ready[0]);
        // The group goes first: once the uid is given up, the process may no longer change its
        // gid.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        // The credentials a client sees are those held when listen was called, so the uid has to
        // be changed before this.
        const int listener = listenAt(socketPath());
        if (listener < 0) {
            ::_exit(3);
        }
        (void)!::write(ready[1], "r", 1);
        const int peer = ::accept(listener, nullptr, nullptr);
        char byte;
        (void)!::read(peer, &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The byte arrives once the server listens. If the server exits early, the read returns 0
    // instead of blocking, because the parent has closed its own write end.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    testsupport::ChildOutcome outcome;
    if (listening) {
        outcome = runWatcher({}, false);
    }
    ::kill(server, SIGKILL);
    int status = 0;
    ::waitpid(server, &status, 0);
    // Checked after the server is killed and reaped, so a failure or skip here leaves no process
    // behind.
    ASSERT_TRUE(listening) << "the server under uid 65534 did not start";
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    EXPECT_EQ(testsupport::readFile(m_dir.file("tmp/code.txt")), "1");
    // The text is compared whole: a refused peer brings this one line and not the message about
    // missing communication as well.
    EXPECT_EQ(testsupport::readFile(m_dir.file("tmp/err.txt")),
              "ERROR: untrusted peer uid 65534 on /tmp/swupdateprog\n");
}

TEST(UpdWatchOptionsTest, HelpAndUnknownOption)
{
    testsupport::ProgramOutput output = testsupport::runProgramMain(updwatchMain, {"updwatch", "--help"});
    EXPECT_EQ(output.code, 0);
    EXPECT_THAT(output.out, testing::HasSubstr("Usage updwatch [OPTION]\n -w, --wait"));
    // This second parse in the same process depends on updwatchMain resetting optind; neither call
    // gets as far as the socket.
    output = testsupport::runProgramMain(updwatchMain, {"updwatch", "-x"});
    EXPECT_EQ(output.code, 1);
}

} // namespace
