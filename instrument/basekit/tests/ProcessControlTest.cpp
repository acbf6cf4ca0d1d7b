/*
 * Starts, finds, waits for and kills real processes through ProcessControlC, using a helper
 * program whose arguments tell it how long to sleep, what exit code to return and whether to
 * ignore SIGTERM. The helper is copied once, before the tests run, under a name containing this
 * process's id, and tests look it up by that name. The shared state is the machine's process list,
 * so the fixture removes leftover helpers after each case. The last test is independent and checks
 * that RTTITypeInfoGuardC excludes other threads but not its own.
 */
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Os/BSS_HAL_ProcessControl.h"
#include "Bss/Bss_Os/BSS_HAL_ProcessControlLinux.h"
#include "Bss/Bss_Os/BSS_HAL_RTTITypeInfoGuard.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace BSS::HAL;

namespace {

// A private copy under a name of this run's own, so that lookups by name never meet a helper started
// by another test run on the same machine. The folder goes when the program ends.
struct PrivateHelper
{
    PrivateHelper()
    {
        // With process id 4711 the copy is called ph4711.
        const std::string copy = dir.file("ph" + std::to_string(::getpid()));
        std::error_code ec;
        // The error_code overload does not throw. This runs during static initialisation, where an
        // escaping exception would end the program; on failure path keeps the original helper.
        std::filesystem::copy_file(BASEKIT_PROCESS_HELPER, copy, ec);
        if (!ec) {
            path = copy;
        }
    }
    testsupport::TempDir dir;
    std::string path = BASEKIT_PROCESS_HELPER;
};

// These constants are built from one another, so their order matters: within one source file,
// globals are initialised from top to bottom.
const PrivateHelper kPrivateHelper;
const std::string kHelper = kPrivateHelper.path;
const std::wstring kHelperPath(kHelper.begin(), kHelper.end());
const std::wstring kHelperName = [] {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // taken as the name.
    const std::string base = kHelper.substr(kHelper.find_last_of('/') + 1);
    return std::wstring(base.begin(), base.end());
}();

// Linux stores the arguments in cmdline with a NUL after each one. For "ph1", NUL, "exit=3", NUL
// the first search stops at 3 and the next word starts at 4, giving two words. A process that no
// longer exists gives an empty list.
std::vector<std::string> argvOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    std::string::size_type start = 0;
    while (start < all.size()) {
        const std::string::size_type end = all.find('\0', start);
        words.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

class ProcessControl : public testing::Test
{
protected:
    void TearDown() override
    {
        // Nothing started by a case may outlive it.
        while (GetProcessByName(kHelperName) != 0) {
            // Repeated until the lookup finds nothing, so several leftover helpers, or one that
            // survives a first attempt, are dealt with too.
            control.KillProcess(kHelperName, 100);
        }
    }
    ProcessControlC control;
};

} // namespace

TEST_F(ProcessControl, StartsWithTheArgumentVectorAndWaitsForTheRecordedChild)
{
    // The two blanks between the arguments are deliberate: they must act as one separator and not
    // produce an empty argument.
    ASSERT_EQ(control.StartProcess(kHelperPath, L"sleep=5000  exit=3", false), RC_OK);
    const int pid = GetProcessByName(kHelperName);
    ASSERT_NE(pid, 0);
    EXPECT_EQ(argvOf(pid), (std::vector<std::string>{kHelper, "sleep=5000", "exit=3"}));
    EXPECT_TRUE(control.IsProcessRunning(std::string(kHelperName.begin(), kHelperName.end())));
    // The helper sleeps for 5000, so a limit of 250 must run out. A time-out leaves the child
    // running, and the kill that follows still has something to end.
    EXPECT_EQ(control.WaitForExit(kHelperPath, 250), RC_TIMEOUT);
    EXPECT_EQ(control.KillProcess(kHelperName, 1000), RC_OK);
    EXPECT_EQ(GetProcessByName(kHelperName), 0);
    EXPECT_FALSE(control.IsProcessRunning(std::string(kHelperName.begin(), kHelperName.end())));
}

TEST_F(ProcessControl, WaitWithoutLimitUntilTheProcessEnds)
{
    ASSERT_EQ(control.StartProcess(kHelperPath, L"sleep=200", false), RC_OK);
    // The wait accepts the bare name as well as the full path used in the test above; -1 means no
    // time limit.
    EXPECT_EQ(control.WaitForExit(kHelperName, -1), RC_OK);
    EXPECT_EQ(GetProcessByName(kHelperName), 0);
    // The child is forgotten: a second wait goes by name and finds nothing running.
    EXPECT_EQ(control.WaitForExit(kHelperName, 250), RC_OK);
}

TEST_F(ProcessControl, StartAndWaitForExit)
{
    // RC_OK means the program was started and has ended; its own exit code 4 is not passed on.
    EXPECT_EQ(control.StartProcess(kHelperPath, L"exit=4", true), RC_OK);
    EXPECT_EQ(GetProcessByName(kHelperName), 0);
}

TEST_F(ProcessControl, FailedExecIsReported)
{
    // A program that cannot be executed is reported the same way with and without waiting, and no
    // process may remain under its name.
    EXPECT_EQ(control.StartProcess(L"/nonexistent/program", L"", false), RC_FAILED);
    EXPECT_EQ(control.StartProcess(L"/nonexistent/program", L"a b", true), RC_FAILED);
    EXPECT_EQ(GetProcessByName(L"program"), 0);
}

TEST_F(ProcessControl, KillEndsOnSigtermOrEscalatesToSigkill)
{
    // Killing a name that nobody runs is a success, because the wanted state already holds.
    EXPECT_EQ(control.KillProcess(L"no-such-program-here", 100), RC_OK);

    ASSERT_EQ(control.StartProcess(kHelperPath, L"sleep=10000", false), RC_OK);
    EXPECT_EQ(control.KillProcess(kHelperName, 2000), RC_OK);
    EXPECT_EQ(GetProcessByName(kHelperName), 0);

    // This helper ignores SIGTERM and would sleep far beyond 200, so RC_OK is possible only if the
    // kill moves on to SIGKILL.
    ASSERT_EQ(control.StartProcess(kHelperPath, L"ignore-term sleep=10000", false), RC_OK);
    EXPECT_EQ(control.KillProcess(kHelperName, 200), RC_OK);
    EXPECT_EQ(GetProcessByName(kHelperName), 0);
}

TEST_F(ProcessControl, ListsRunningProgramsAppending)
{
    std::vector<std::wstring> names;
    EXPECT_EQ(control.GetProcesses(names), RC_OK);
    // At 20 characters this is longer than the 15 that Linux keeps as a process's short name, so
    // the list must hold untruncated names.
    const std::wstring self = L"basekit_process_test";
    const auto once = std::count(names.begin(), names.end(), self);
    EXPECT_GE(once, 1);
    control.GetProcesses(names);
    // The second call adds to the vector without clearing it, so the count doubles.
    EXPECT_EQ(std::count(names.begin(), names.end(), self), 2 * once);
    // Both separators are understood, and the extension stays part of the name.
    EXPECT_EQ(ProcessControlLinuxC::CreateSimpleProcessString(L"C:\\dir\\tool.exe"), "tool.exe");
    EXPECT_EQ(ProcessControlLinuxC::CreateSimpleProcessString(L"/usr/bin/tool"), "tool");
}

TEST(RTTITypeInfoGuard, SerialisesThreadsAndNestsOnOne)
{
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                RTTITypeInfoGuardC guard;
                RTTITypeInfoGuardC nested; // the mutex is recursive
                // Counts the threads between this increment and the decrement below. A maximum of
                // 1 over four threads with 200 rounds each shows that the guard admits one thread
                // at a time.
                const int now = ++inside;
                maxInside = std::max(maxInside.load(), now);
                --inside;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(maxInside.load(), 1);
}
