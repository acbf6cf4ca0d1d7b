/*
 * Provides helpers for thread settings, hex text, file access and command runs that keep no state
 * between calls. The thread functions turn a std::thread or the calling thread into a pthread
 * handle and share one implementation for policy and CPU affinity. saveAtomic goes through
 * tmpFile, writeAll, fsync and rename in that order. Scheduling and affinity setters report
 * failure by returning false, while saving, reading and exec throw. Only the IRQ mask goes through
 * devio; the other calls go straight to the system.
 */
#include "tavutil/TavUtil.h"

#include "tavutil/Assertion.h"
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace tgx {

namespace {

constexpr std::size_t kThreadNameMax = 15;
const char* const kSource = "src/lib/tavutil/TavUtil";

template <typename T> T divCeilImpl(T a, T b)
{
    // Adding the remainder test instead of b - 1 avoids a wrap: for 32-bit 4294967295 and 2, a + b
    // - 1 would be 0, while this gives 2147483648. b must not be 0.
    return static_cast<T>(a / b + (a % b != 0 ? 1 : 0));
}

bool setAffinityImpl(pthread_t thread, std::vector<unsigned char> const& cpus)
{
    // An empty list fails here without a message, before the affinity is touched.
    if (cpus.empty()) {
        return false;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned char cpu : cpus) {
        CPU_SET(cpu, &set);
    }
    if (pthread_setaffinity_np(thread, sizeof set, &set) != 0) {
        std::fprintf(stderr, "%s(): Failed to set CPU affinity of thread", "setAffinityImpl");
        std::fflush(stderr);
        return false;
    }
    return true;
}

bool setSchedulingParamsImpl(pthread_t thread, unsigned char priority, std::vector<unsigned char> const& cpus)
{
    const int policy = priority == 0 ? SCHED_OTHER : SCHED_FIFO;
    sched_param param{};
    // SCHED_OTHER accepts only 0; a FIFO priority is capped at the system's maximum, on Linux 99,
    // so 200 becomes 99.
    param.sched_priority = priority == 0 ? 0 : std::min<int>(priority, sched_get_priority_max(SCHED_FIFO));
    if (pthread_setschedparam(thread, policy, &param) != 0) {
        std::fprintf(stderr, "%s(): failed to set policy of thread to %s (prio: %d) ",
                     "setSchedulingParamsImpl", policy == SCHED_FIFO ? "SCHED_FIFO" : "SCHED_OTHER",
                     param.sched_priority);
        std::fflush(stderr);
        return false;
    }
    // Policy first, then affinity; if this step fails, the new policy stays in force.
    return setAffinityImpl(thread, cpus);
}

// Carries errno as its code, so that a caller can name the cause in its own words.
std::system_error saveError(std::string const& path, const char* step)
{
    // errno is read here, so call this right after the failing step.
    return std::system_error(errno, std::generic_category(), "saveAtomic " + path + step);
}

// Writes all bytes; a short write is followed by the next, so a full disk reports its own errno.
bool writeAll(int fd, std::string const& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A zero return sets no errno, so saveError would report a stale cause.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::uint8_t TavUtil::divCeil(std::uint8_t a, std::uint8_t b)
{
    return divCeilImpl(a, b);
}

std::uint16_t TavUtil::divCeil(std::uint16_t a, std::uint16_t b)
{
    return divCeilImpl(a, b);
}

std::uint32_t TavUtil::divCeil(std::uint32_t a, std::uint32_t b)
{
    return divCeilImpl(a, b);
}

std::uint64_t TavUtil::divCeil(std::uint64_t a, std::uint64_t b)
{
    return divCeilImpl(a, b);
}

std::string TavUtil::getCurrentThreadName()
{
    char name[kThreadNameMax + 1] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

void TavUtil::setCurrentThreadName(std::string const& name)
{
    // pthread_setname_np refuses a name that is too long, so it is cut: "acquisition-worker"
    // becomes "acquisition-wor".
    pthread_setname_np(pthread_self(), name.substr(0, kThreadNameMax).c_str());
}

int TavUtil::tmpFile(std::string const& pattern, std::string& name)
{
    // mkstemp writes the chosen name over the pattern's closing XXXXXX, hence the copy. On success
    // the caller owns both the open descriptor and the file; on failure name is unchanged.
    std::string candidate = pattern;
    const int fd = ::mkstemp(candidate.data());
    if (fd >= 0) {
        name = candidate;
    }
    return fd;
}

std::string TavUtil::str2Hex(std::string const& text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    // Unsigned, so bytes above 0x7F do not give a negative index; 'A' (0x41) yields "41".
    for (unsigned char byte : text) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

std::string TavUtil::hex2Str(std::string const& text)
{
    // The whole text must be hex digits ("^[[:xdigit:]]+$"), else it stays as it is.
    const bool hex = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (!hex) {
        return text;
    }
    auto nibble = [](char c) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return c <= '9' ? c - '0' : c - 'a' + 10;
    };
    std::string bytes;
    // Two digits make a byte, high half first: "4142" gives "AB". An unpaired last digit is
    // dropped.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    }
    return bytes;
}

double TavUtil::getUptime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool TavUtil::setSchedulingParams(std::thread& thread, unsigned char priority,
                                  std::vector<unsigned char> const& cpus)
{
    return setSchedulingParamsImpl(thread.native_handle(), priority, cpus);
}

bool TavUtil::setCurrentThreadSchedulingParams(unsigned char priority, std::vector<unsigned char> const& cpus)
{
    return setSchedulingParamsImpl(pthread_self(), priority, cpus);
}

bool TavUtil::setThreadAffinity(std::thread& thread, std::vector<unsigned char> const& cpus)
{
    return setAffinityImpl(thread.native_handle(), cpus);
}

bool TavUtil::setCurrentThreadAffinity(std::vector<unsigned char> const& cpus)
{
    return setAffinityImpl(pthread_self(), cpus);
}

bool TavUtil::setIrqAffinity(unsigned short irq, unsigned char mask)
{
    const std::string path = "/proc/irq/" + std::to_string(irq) + "/smp_affinity";
    const int fd = devio::open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        std::fprintf(stderr, "%s(): failed for IRQ %d (errno %d)", "setIrqAffinity", irq, errno);
        std::fflush(stderr);
        return false;
    }
    // The kernel reads the mask as hex, so every mask gets its digits (10 is "a", 16 is "10").
    char text[8];
    const int length = std::snprintf(text, sizeof text, "%x", mask);
    // A rejected mask returns -1, which differs from the length and so gives false.
    const ssize_t written = devio::write(fd, text, static_cast<std::size_t>(length));
    devio::close(fd);
    return written == length;
}

void TavUtil::saveAtomic(std::string const& path, std::string const& data)
{
    // The temporary file sits beside the target because rename cannot cross file systems. A path
    // without a directory gives an empty parent and so a file in the working directory.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string pattern = (parent / ".some_tavutil_tmp_file_XXXXXX").string();
    std::string tmpName;
    const int fd = tmpFile(pattern, tmpName);
    if (fd < 0) {
        throw saveError(path, "");
    }
    if (!writeAll(fd, data)) {
        // Taken before the clean-up, as unlink and close may overwrite errno.
        const std::system_error error = saveError(path, " write");
        ::unlink(tmpName.c_str());
        ::close(fd);
        throw error;
    }
    // The data is flushed before the rename gives it the target's name, so a crash in between
    // leaves the old file in place.
    if (::fsync(fd) != 0) {
        const std::system_error error = saveError(path, " fsync");
        ::unlink(tmpName.c_str());
        ::close(fd);
        throw error;
    }
    ::close(fd);
    // rename replaces the target in one step, so a reader opens either the old or the new content.
    // The result has the temporary file's mode, owner read and write only.
    if (::rename(tmpName.c_str(), path.c_str()) != 0) {
        const std::system_error error = saveError(path, " rename");
        ::unlink(tmpName.c_str());
        throw error;
    }
}

std::string TavUtil::exec(std::string const& command)
{
    int status = 0;
    // shared_ptr runs its deleter even for a null pointer, hence the test. status is declared
    // first so that it outlives the reference held here.
    std::shared_ptr<FILE> pipe(::popen(command.c_str(), "r"), [&status](FILE* file) {
        if (file != nullptr) {
            status = ::pclose(file);
        }
    });
    if (!pipe) {
        throw std::runtime_error("popen (" + command + ") failed");
    }
    std::string output;
    char buffer[1025];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        output += buffer;
    }
    // Closing waits for the command and fills in status, so it must come before the checks below.
    pipe.reset();
    if (status == -1) {
        throw std::runtime_error("pipe cmd (" + command + ") failed with exit status -1");
    }
    // A command killed by a signal has no exit status: it failed all the same.
    if (!WIFEXITED(status)) {
        throw std::runtime_error("pipe cmd (" + command + ") failed with signal " +
                                 std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
        throw std::runtime_error("pipe cmd (" + command + ") failed with exit status " +
                                 std::to_string(WEXITSTATUS(status)));
    }
    return output;
}

std::string TavUtil::readStringFromFile(std::string const& path)
{
    std::ifstream fileToRead(path, std::ios::binary);
    if (!fileToRead.good()) {
        throw std::invalid_argument(
            assertion::text("fileToRead.good()", "Could not access given file", kSource, 355));
    }
    struct stat info
    {
    };
    // Files under /proc can report size 0 though they have content, so they are read line by line,
    // which ends the last line with a newline even if it had none.
    const bool sized = ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
    if (!sized) {
        std::string content;
        std::string line;
        while (std::getline(fileToRead, line)) {
            content += line;
            content += '\n';
        }
        return content;
    }
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    fileToRead.read(content.data(), static_cast<std::streamsize>(content.size()));
    // Reading exactly st_size bytes leaves the stream good; a file that shrank since stat ends
    // early and fails here.
    if (!fileToRead.good()) {
        throw std::invalid_argument(
            assertion::text("fileToRead.good()", "Could not read the file", kSource, 374));
    }
    return content;
}

std::string TavUtil::readLineFromFile(std::string const& path, unsigned int lineNumber)
{
    std::ifstream fileToRead(path);
    if (!fileToRead.good()) {
        throw std::invalid_argument(
            assertion::text("fileToRead.good()", "Could not access given file", kSource, 382));
    }
    if (lineNumber == 0) {
        throw std::invalid_argument(
            assertion::text("lineNumber != 0", "lineNumber argument cannot be 0", kSource, 383));
    }
    std::string line;
    unsigned int lineCount = 0;
    while (lineCount < lineNumber && std::getline(fileToRead, line)) {
        ++lineCount;
    }
    if (!(lineCount == lineNumber || fileToRead.good())) {
        throw std::runtime_error(assertion::text("lineCount == lineNumber || fileToRead.good()",
                                                 "Could not read the file", kSource, 392));
    }
    return line;
}

} // namespace tgx
