/*
 * Runs a measurement, a listing and a look at the logger's records inside private namespaces and
 * reports each step on the console. runInstrument prepares the folder, ignores the stop signals in
 * the outer process and hands runInside to the namespace helper; the exit code comes back through
 * the child's outcome. Inside, the Redis server has to be up before rangeprobe starts, and it
 * stays up until its records are read. The programs write into files in /tmp, which are read back
 * from there. A stop signal sets one flag, which ends the measurement early and skips the steps
 * after it.
 */
#include "InstrumentRun.h"

#include "testsupport/ChildProcess.h"

#include "testsupport/RedisServer.h"
#include <cjson/cJSON.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tgx {
namespace example {

namespace {

namespace fs = std::filesystem;

// The programs' fixed paths, which the run's own folders stand in for.
const char* const c_runTmp = "/tmp";
// Where the folder tavrino of the run is mounted, so what rangeprobe stores under this path is
// what dirlist then finds.
const char* const c_sdcard = "/sdcard";
const char* const c_loggerSocket = "/tmp/redis.sock";
const char* const c_loggerKey = "LOG:ENTRIES";
constexpr std::uint16_t c_loggerPort = 6379;
// Without --seconds: this many cycles of this many measurements each.
const char* const c_defaultCycles = "3";
// Text and not a number, because it is used as a command argument and in the console lines.
const char* const c_measurementsPerCycle = "20000";
// More than any run of the example needs beyond its seconds; then rangeprobe is killed.
constexpr std::chrono::seconds c_rangeprobeGrace{120};
// Limits the console only; the file gets every record.
constexpr std::size_t c_recordsShown = 5;
// Returned after SIGINT and SIGTERM alike, whatever the steps before the signal gave.
constexpr int c_interruptedCode = 130;

// The type that a signal handler may write without a data race. Zero means that no stop was asked;
// otherwise it holds the signal's number for the last message.
volatile std::sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal)
{
    // Does nothing but set the flag, since printing or killing is not for a handler; measure looks
    // at it about every 100 ms.
    g_stopSignal = signal;
}

void say(const std::string& line)
{
    // endl flushes every line, so the steps show up as they happen even when the output goes to a
    // pipe.
    std::cout << line << std::endl;
}

std::string programBeside(const std::string& name)
{
    // Goes by the running executable's own location, so neither the current directory nor PATH
    // matters.
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// The child's output goes to `output`; answers its pid, -1 when it could not be started.
pid_t start(const std::vector<std::string>& arguments, const std::string& output)
{
    // The result tells only whether the fork worked. When the output file cannot be opened or the
    // program cannot be executed, the child ends with code 127, and the caller learns of it from
    // the wait status.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Close-on-exec applies to this descriptor and not to its copies made by dup2, so the
        // program keeps 1 and 2 and inherits no third one.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) {
            ::_exit(127);
        }
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Holds pointers into arguments, which stays alive until execv replaces the process. The
        // first argument must be a path, as execv does not search PATH, and the list must end with
        // a null pointer.
        std::vector<char*> argv;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

std::string exitText(int status)
{
    // Expects a status from waitpid for a process that has ended, so what did not exit was killed
    // by a signal: SIGKILL reads as "signal 9".
    if (WIFEXITED(status)) {
        return "exit code " + std::to_string(WEXITSTATUS(status));
    }
    return "signal " + std::to_string(WTERMSIG(status));
}

// Prints the lines that the file gained since `offset`, each behind `prefix`; answers how many of
// them end a measurement cycle.
int printNewLines(const std::string& path, std::streamoff& offset, const std::string& prefix)
{
    int cycles = 0;
    std::ifstream in(path);
    in.seekg(offset);
    std::string line;
    while (std::getline(in, line)) {
        // End of file reached while reading means that the line has no newline yet. The offset
        // stays before it, so after "Finished cycle #2" and half of the next line, the next call
        // reads that second line again from its start.
        if (in.eof()) {
            break; // not complete yet
        }
        offset = in.tellg();
        // The program's own log records are in its output file; its sentences tell the steps.
        if (!line.empty() && line.front() != '{') {
            say(prefix + line);
        }
        // Counted apart from the printing, and added up by the caller over all its calls; the
        // offset keeps a line from counting twice.
        if (line.rfind("Finished cycle #", 0) == 0) {
            ++cycles;
        }
    }
    return cycles;
}

// Runs rangeprobe for the cycles or seconds asked, telling its steps; answers its wait status and
// counts the cycles it finished.
int measure(const RunOptions& options, const std::string& output, int& cycles)
{
    std::vector<std::string> arguments = {
        programBeside("rangeprobe-devsim"), "-s", "-q", "-m", c_measurementsPerCycle, "--loop"};
    // With seconds given the loop count is far out of reach, so the SIGINT below is what ends the
    // measurement.
    arguments.push_back(options.seconds == 0 ? c_defaultCycles : "4294967295");
    std::string line = "Measuring:";
    for (const std::string& a : arguments) {
        line += " " + a;
    }
    say(line);
    const pid_t pid = start(arguments, output);
    if (pid < 0) {
        say("Measuring failed: rangeprobe could not be started");
        return -1;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto stopAt = started + std::chrono::seconds(options.seconds);
    // With 60 seconds asked, SIGINT goes out at 60 and SIGKILL at 180. Without seconds the grace
    // alone is the limit, 120 seconds for the default cycles.
    const auto killAt = started + std::chrono::seconds(options.seconds) + c_rangeprobeGrace;
    bool interrupted = false;
    std::streamoff offset = 0;
    int status = 0;
    // Asks without blocking, so that between two looks the new output can be told and the stop
    // flag and the deadlines checked.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        cycles += printNewLines(output, offset, "rangeprobe: ");
        const auto now = std::chrono::steady_clock::now();
        if (!interrupted && (g_stopSignal != 0 || (options.seconds != 0 && now >= stopAt))) {
            ::kill(pid, SIGINT); // rangeprobe ends its cycle and stores what it measured
            // Keeps a second SIGINT from being sent while rangeprobe is still finishing its cycle.
            interrupted = true;
        }
        if (now >= killAt) {
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Lines written between the last look and the program's end would otherwise be lost, among
    // them the end of the last cycle.
    cycles += printNewLines(output, offset, "rangeprobe: ");
    return status;
}

// One line a sequence of dirlist's listing: its number and its entries.
void sayStored(const std::string& listing)
{
    // For text that is not JSON this is null. The cJSON calls below accept null and find nothing,
    // so the loop does not run and the case is told after it.
    cJSON* root = cJSON_Parse(listing.c_str());
    const cJSON* sequences = cJSON_GetObjectItemCaseSensitive(root, "sequences");
    int count = 0;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, sequences)
    {
        const cJSON* sequence = cJSON_GetObjectItemCaseSensitive(item, "sequence");
        const cJSON* id = cJSON_GetObjectItemCaseSensitive(sequence, "id");
        // A missing or non-numeric field shows as -1, and a missing type as "?", so an odd entry
        // is still listed.
        std::string line = "Stored: sequence " + std::to_string(cJSON_IsNumber(id) ? id->valueint : -1) + ":";
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(sequence, "entries"))
        {
            const cJSON* uuid = cJSON_GetObjectItemCaseSensitive(entry, "uuid");
            const cJSON* type = cJSON_GetObjectItemCaseSensitive(entry, "type");
            const cJSON* size = cJSON_GetObjectItemCaseSensitive(entry, "size");
            line += " entry " + std::to_string(cJSON_IsNumber(uuid) ? uuid->valueint : -1) + " (" +
                    (cJSON_IsString(type) ? type->valuestring : "?") + ", " +
                    std::to_string(cJSON_IsNumber(size) ? static_cast<long long>(size->valuedouble) : -1) +
                    " bytes)";
        }
        say(line);
        ++count;
    }
    if (root == nullptr) {
        say("Stored: dirlist's listing is not JSON");
    } else if (count == 0) {
        say("Stored: nothing");
    }
    cJSON_Delete(root);
}

int list(const std::string& output)
{
    say("Listing: " + programBeside("dirlist") + " (the data directory as /sdcard)");
    // No time limit here, unlike in measure: the call waits until dirlist has ended, and only then
    // is its output complete enough to parse.
    const pid_t pid = start({programBeside("dirlist")}, output);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        say("Listing failed: dirlist could not be run");
        return -1;
    }
    std::ifstream in(output);
    sayStored(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    return status;
}

// What the logger wrote to Redis: the count, the first records, all of them into a file.
bool showLoggerRecords(testsupport::RedisServer& redis, const std::string& output)
{
    testsupport::RedisClient client(redis.socketPath());
    // From 0 to -1 is the whole list. A key that does not exist gives an empty array and so "0
    // records", not a failure.
    testsupport::RedisReplyPtr reply = client.command("LRANGE %s 0 -1", c_loggerKey);
    if (!reply || reply->type != REDIS_REPLY_ARRAY) {
        say(std::string("Logger: the records under ") + c_loggerKey + " could not be read");
        return false;
    }
    std::ofstream file(output);
    for (std::size_t i = 0; i < reply->elements; ++i) {
        file << reply->element[i]->str << "\n";
    }
    say("Logger: " + std::to_string(reply->elements) + " records in Redis under " + c_loggerKey);
    for (std::size_t i = 0; i < reply->elements && i < c_recordsShown; ++i) {
        say(std::string("Logger: ") + reply->element[i]->str);
    }
    return true;
}

// The run inside the namespaces: /tmp is the run's folder, /sdcard its data directory.
int runInside(const RunOptions& options, const std::string& home)
{
    // Replaces the ignoring that runInstrument set. Programs started later get the default action
    // again, because exec resets a signal that has a handler but would keep one that is ignored.
    struct sigaction stop = {};
    stop.sa_handler = onStopSignal;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::setenv("TMPDIR", c_runTmp, 1);
    int code = 0;
    {
        // Declared first in this block, so the server outlives all the steps and is stopped before
        // the closing messages.
        testsupport::RedisServer redis(testsupport::RedisServer::FixedPort{c_loggerPort});
        // The logger's fixed path leads to the server's real socket. symlink fails when the name
        // is already taken, so the folder must come without the link of an earlier run.
        if (::symlink(redis.socketPath().c_str(), c_loggerSocket) != 0) {
            say(std::string("Redis: cannot link ") + c_loggerSocket);
            return 1;
        }
        say("Redis: redis-server (pid " + std::to_string(redis.pid()) + ") on 127.0.0.1:" +
            std::to_string(c_loggerPort) + " and " + c_loggerSocket + ", in the run's own namespaces");
        int cycles = 0;
        const int measured = measure(options, "/tmp/rangeprobe.txt", cycles);
        say("Measured: " + std::to_string(cycles) + " cycles of " + c_measurementsPerCycle +
            " measurements; rangeprobe ended with " + exitText(measured));
        // A failed measurement marks the run as failed but does not end it; the listing and the
        // logger's records are still shown.
        if (!WIFEXITED(measured) || WEXITSTATUS(measured) != 0) {
            code = 1;
        }
        if (g_stopSignal == 0) {
            const int listed = list("/tmp/dirlist.txt");
            if (!WIFEXITED(listed) || WEXITSTATUS(listed) != 0) {
                say("Listing: dirlist ended with " + exitText(listed));
                code = 1;
            }
        }
        // The flag is tested first, so after a stop the records are not read and their absence is
        // not taken for a failure.
        if (g_stopSignal == 0 && !showLoggerRecords(redis, "/tmp/logger-records.txt")) {
            code = 1;
        }
    } // the redis-server stops here
    if (g_stopSignal != 0) {
        say("Signal " + std::to_string(g_stopSignal) + " received: stopped.");
        return c_interruptedCode;
    }
    say("Where: the run's folder " + home + " (the programs' /tmp): the data directory tavrino/ (their " +
        c_sdcard + "), rangeprobe.txt, dirlist.txt and logger-records.txt");
    return code;
}

} // namespace

int runInstrument(const RunOptions& options)
{
    // The default lies beside the directory of the executable: for build/bin/program it is
    // build/example-instrument. A folder given as a relative path is resolved against the current
    // directory.
    const std::string home =
        options.home.empty()
            ? (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "example-instrument").string()
            : fs::absolute(options.home).string();
    std::error_code error;
    // Removes the folder with everything in it, whatever it held. Otherwise the old socket link
    // would make the new run's symlink fail and old scans would appear in the listing.
    fs::remove_all(home, error);
    fs::create_directories(fs::path(home) / "tavrino", error);
    if (error) {
        std::cerr << "cannot make the run's folder " << home << ": " << error.message() << std::endl;
        return 1;
    }
    say("Run folder: " + home);
    // Ctrl-C reaches every program of the run; the one inside stops the others and ends.
    struct sigaction ignore = {};
    // Ignored here so that this process lives on to collect the outcome and pass on the exit code.
    ignore.sa_handler = SIG_IGN;
    // Filled by the sigaction calls below and put back once the run is over, so the caller's own
    // signal handling is restored.
    struct sigaction oldInt = {};
    struct sigaction oldTerm = {};
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGTERM, &ignore, &oldTerm);
    // /sdcard first: its source lies below the folder that becomes /tmp.
    const testsupport::ChildOutcome outcome = testsupport::runInPrivateMountAndNetworkNamespace(
        {{home + "/tavrino", c_sdcard}, {home, c_runTmp}},
        [&]() -> std::string {
            const int code = runInside(options, home);
            // Needed because _exit flushes no streams, and buffered output would be lost.
            std::cout.flush();
            ::_exit(code);
        },
        testsupport::ChildEnding::Own);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    // Checked first, since without the namespaces there is no exit code or signal to look at.
    if (!outcome.ran) {
        std::cerr << "The run needs a private mount and network namespace: " << outcome.skipReason
                  << std::endl;
        return 1;
    }
    if (!outcome.exited) {
        std::cerr << "The run ended by signal " << outcome.signal << std::endl;
        return 1;
    }
    // The code of runInside passed on: 0 when all steps worked, 1 for a failed step, 130 after a
    // stop signal.
    return outcome.exitCode;
}

} // namespace example
} // namespace tgx
