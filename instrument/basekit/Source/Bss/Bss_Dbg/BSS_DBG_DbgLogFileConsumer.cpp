/*
 * Takes finished log lines and writes them to a numbered series of files, reusing old ones as it
 * goes. The constructor splits the path into directory, prefix and extension, picks the number to
 * continue with and opens that file; from then on write does the work and checks before each line
 * whether size or age calls for the next number. m_oLock guards writing, closing and the change of
 * clock. Since write closes files while it holds that lock, the mutex must let its owner lock it
 * again. A line that finds no open file when write starts is dropped.
 */
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFileConsumer.h"

#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace BSS::DBG {

namespace {

// The longest period in seconds whose milliseconds stay within c_uiMaxRotationMs: 2000000 * 1000 =
// 2000000000, which a 32-bit unsigned still holds.
constexpr unsigned c_uiMaxRotationSeconds = 2000000;
constexpr unsigned c_uiMaxRotationMs = 2000000000;
constexpr uint64_t c_ullDiskFlushIntervalNs = 1000000000ull;

uint64_t monotonicNs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Returns false instead of throwing, so the callers just pass over a file that vanishes between
// being found and being asked for its time.
bool lastWriteTime(const fs::path& path, fs::file_time_type& time)
{
    std::error_code error;
    time = fs::last_write_time(path, error);
    return !error;
}

} // namespace

DbgLogFileConsumerC::DbgLogFileConsumerC(const char* path, int maxFileCount, unsigned rotationPeriod,
                                         unsigned maxSize, TimeStampT timeStamp, bool nmea)
    : m_sName(path != nullptr ? path : ""), m_iSequenceNumber(1), m_iMaxFileCount(1), m_uiMaxAgeMs(0),
      m_pFile(nullptr), m_ullLastRotationNs(monotonicNs()), m_bNmea(nmea), m_uiMaxSize(maxSize),
      m_uiBytesWritten(0), m_ullLastDiskFlushNs(monotonicNs()), m_uiDiskFlushCount(0), m_oClock(monotonicNs)
{
    m_eTimeStamp = timeStamp;
    // The order matters: file names depend on the file count and on the parsed prefix, so both
    // must be set before a sequence number is looked for.
    setMaxFileCount(maxFileCount);
    setRotationPeriod(rotationPeriod);
    parseFilename(m_sName);

    std::error_code error;
    if (!fs::is_directory(m_sDirectory, error)) {
        fs::create_directories(m_sDirectory, error);
        if (!fs::is_directory(m_sDirectory, error)) {
            // Without its directory the consumer stays silent.
            return;
        }
    }
    determineLogFileSequenceNumber();
}

DbgLogFileConsumerC::~DbgLogFileConsumerC()
{
    closeLogFile();
}

void DbgLogFileConsumerC::setMaxFileCount(int count)
{
    // Clamping to 1..20 keeps the numbers within the two digits that file names are written and
    // parsed with.
    m_iMaxFileCount = count < 1 ? 1 : (count > c_iMaxFileCountLimit ? c_iMaxFileCountLimit : count);
}

void DbgLogFileConsumerC::setRotationPeriod(unsigned seconds)
{
    // 0 switches rotation by age off. Longer periods are cut to the limit, so the product cannot
    // overflow.
    m_uiMaxAgeMs = seconds <= c_uiMaxRotationSeconds ? seconds * 1000u : c_uiMaxRotationMs;
}

// For example, net/trace.log gives prefix trace, extension .log and directory /var/log/korvel/net;
// an absolute path keeps its own directory.
void DbgLogFileConsumerC::parseFilename(const std::string& path)
{
    const fs::path target(path);
    const fs::path fileName = target.filename();
    m_sFilePrefix = fileName.stem().string();
    m_sExtension = fileName.extension().string();
    if (m_bNmea) {
        m_sFilePrefix = appendUtcDayOfYearTo(m_sFilePrefix);
    }
    if (target.is_absolute()) {
        m_sDirectory = target.parent_path().string();
    } else {
        m_sDirectory = (fs::path(getDefaultLogDirectory()) / target.parent_path()).string();
    }
    // Joining with an empty parent path, as for plain trace.log, leaves a trailing slash. The size
    // test spares the root directory.
    if (!m_sDirectory.empty() && m_sDirectory.back() == '/' && m_sDirectory.size() > 1) {
        m_sDirectory.pop_back();
    }
}

std::string DbgLogFileConsumerC::appendUtcDayOfYearTo(const std::string& prefix) const
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char day[16];
    // tm_yday counts from 0: 1 February is 31 and becomes 032.
    std::snprintf(day, sizeof(day), "%03d", utc.tm_yday + 1);
    return prefix + day;
}

// Prefix trace and number 3 give trace_03.log, or trace.log when only one file is allowed; NMEA
// numbers are not padded. The search for the newest file compares names with this result, so a new
// format must also suit extractSequenceNumberFromLogFileName.
std::string DbgLogFileConsumerC::buildFileName(int number) const
{
    if (m_bNmea) {
        return m_sFilePrefix + "_" + std::to_string(number) + m_sExtension;
    }
    if (m_iMaxFileCount == 1) {
        return m_sFilePrefix + m_sExtension;
    }
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%02d", number);
    return m_sFilePrefix + "_" + digits + m_sExtension;
}

std::string DbgLogFileConsumerC::getFileName() const
{
    return buildFileName(m_iSequenceNumber);
}

std::string DbgLogFileConsumerC::getAbsoluteFilePath() const
{
    return (fs::path(m_sDirectory) / getFileName()).string();
}

// Reads at most two characters of the number: trace_03.log gives 3, my_trace.log gives 0, and
// trace_123.log gives 12, which the caller's comparison with buildFileName then rejects.
int DbgLogFileConsumerC::extractSequenceNumberFromLogFileName(const std::string& fileName)
{
    const std::string::size_type underscore = fileName.rfind('_');
    const std::string::size_type dot = fileName.rfind('.');
    if (underscore == std::string::npos || dot == std::string::npos) {
        return 0;
    }
    const std::string digits = dot > underscore ? fileName.substr(underscore + 1, dot - underscore - 1)
                                                : fileName.substr(underscore + 1);
    int number = 0;
    if (std::sscanf(digits.c_str(), "%2d", &number) != 1) {
        return 0;
    }
    return number;
}

// Only names this consumer itself would write count, and only with a number in 1..max; another
// consumer's files sharing the prefix (net.log beside net_03.log, netstat_01.log) do not.
int DbgLogFileConsumerC::determineNextNormalLogFileSequenceNumber() const
{
    std::error_code error;
    fs::directory_iterator it(m_sDirectory, error);
    if (error) {
        return 1;
    }
    int best = 0;
    fs::file_time_type bestTime{};
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const std::string name = it->path().filename().string();
        const int number = extractSequenceNumberFromLogFileName(name);
        if (number < 1 || number > m_iMaxFileCount || name != buildFileName(number)) {
            continue;
        }
        fs::file_time_type time;
        if (!lastWriteTime(it->path(), time)) {
            continue;
        }
        // The latest write time wins, so a restart goes on where the last run stopped; with equal
        // times the entry met first stays.
        if (best == 0 || time > bestTime) {
            best = number;
            bestTime = time;
        }
    }
    return best == 0 ? 1 : best;
}

// The first free number of the day within 1..max; when every one is taken, the oldest file is reused.
int DbgLogFileConsumerC::determineNextNmeaLogFileSequenceNumber(bool& reuseOldest) const
{
    reuseOldest = false;
    int oldest = 1;
    // Starting from the largest time lets the first file with a readable time become the
    // candidate. If no time can be read, number 1 is reused.
    fs::file_time_type oldestTime = fs::file_time_type::max();
    for (int number = 1; number <= m_iMaxFileCount; ++number) {
        const fs::path path = fs::path(m_sDirectory) / buildFileName(number);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            return number;
        }
        fs::file_time_type time;
        if (lastWriteTime(path, time) && time < oldestTime) {
            oldest = number;
            oldestTime = time;
        }
    }
    reuseOldest = true;
    return oldest;
}

void DbgLogFileConsumerC::determineLogFileSequenceNumber()
{
    if (m_bNmea) {
        bool reuseOldest = false;
        m_iSequenceNumber = determineNextNmeaLogFileSequenceNumber(reuseOldest);
        // Only a reused file is emptied; the append below continues an existing file or creates a
        // missing one.
        if (reuseOldest) {
            tryOpenLogFileTruncating();
            return;
        }
    } else if (m_iMaxFileCount < 2) {
        m_iSequenceNumber = 1;
    } else {
        m_iSequenceNumber = determineNextNormalLogFileSequenceNumber();
    }
    openLogFileAppending();
}

// Overwrites the handle without closing it, so an open file must be closed before the call.
bool DbgLogFileConsumerC::openLogFile(const char* mode)
{
    m_pFile = std::fopen(getAbsoluteFilePath().c_str(), mode);
    return m_pFile != nullptr;
}

bool DbgLogFileConsumerC::openLogFileAppending()
{
    if (!openLogFile("a")) {
        return false;
    }
    resetLogFileAttributes();
    return true;
}

// A file that is already open and usable is not emptied, only its counters restart; that is why
// rotateLogFile closes first. Otherwise up to three attempts are made.
bool DbgLogFileConsumerC::tryOpenLogFileTruncating()
{
    for (int attempt = 0; attempt < 3 && !hasLogFileBeenOpenedAndExists(); ++attempt) {
        closeLogFile();
        openLogFile("wb");
    }
    if (!hasLogFileBeenOpenedAndExists()) {
        return false;
    }
    resetLogFileAttributes();
    return true;
}

void DbgLogFileConsumerC::closeLogFile()
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

// With three files, number 3 is followed by 1, whose old content is lost; a single file starts
// again empty under the same name.
void DbgLogFileConsumerC::rotateLogFile()
{
    closeLogFile();
    incrementLogFileSequenceNumber();
    tryOpenLogFileTruncating();
}

void DbgLogFileConsumerC::incrementLogFileSequenceNumber()
{
    ++m_iSequenceNumber;
    if (m_iSequenceNumber > m_iMaxFileCount || m_iSequenceNumber < 1) {
        m_iSequenceNumber = 1;
    }
}

// An appended file brings its existing size along, so old content counts towards the size limit,
// while its age starts at zero with each opening.
void DbgLogFileConsumerC::resetLogFileAttributes()
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(getAbsoluteFilePath(), error);
    if (!error) {
        m_uiBytesWritten = static_cast<unsigned>(size);
    }
    m_ullLastRotationNs = m_oClock();
    m_ullLastDiskFlushNs = m_ullLastRotationNs;
}

// Tests the handle, not the path: a stream that can tell its position counts as existing.
bool DbgLogFileConsumerC::doesLogFileExists() const
{
    return m_pFile != nullptr && std::ftell(m_pFile) >= 0;
}

uint64_t DbgLogFileConsumerC::calculateMillisecondsSinceLastRotation() const
{
    return (m_oClock() - m_ullLastRotationNs) / 1000000ull;
}

// Checked before a line is written, so the last line may cross the limit: with a limit of 1000 and
// 990 bytes written, a 50 byte line still goes in and the next one rotates.
bool DbgLogFileConsumerC::isLogRotationNeededDueToFileSize() const
{
    return m_uiMaxSize != 0 && m_uiBytesWritten >= m_uiMaxSize;
}

bool DbgLogFileConsumerC::isLogRotationNeededDueToFileAge() const
{
    return m_uiMaxAgeMs != 0 && calculateMillisecondsSinceLastRotation() > m_uiMaxAgeMs;
}

bool DbgLogFileConsumerC::isLogRotationNeeded() const
{
    return isLogRotationNeededDueToFileSize() || isLogRotationNeededDueToFileAge();
}

// A WARN line within a second of the last fsync, or of opening the file, gets no fsync of its own.
bool DbgLogFileConsumerC::isFlushToDiskNeeded(ErrorLevelsT level) const
{
    return level >= LEVEL_WARN && m_oClock() - m_ullLastDiskFlushNs > c_ullDiskFlushIntervalNs;
}

void DbgLogFileConsumerC::setClock(ClockT nowNs)
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    m_oClock = nowNs ? std::move(nowNs) : ClockT(monotonicNs);
    // Readings of two clocks cannot be compared: if the new one starts lower, the unsigned
    // difference would wrap to a huge age and, with an age limit set, rotate at once.
    m_ullLastRotationNs = m_oClock();
    m_ullLastDiskFlushNs = m_ullLastRotationNs;
}

void DbgLogFileConsumerC::write(const char* line, ErrorLevelsT level)
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    if (!hasLogFileBeenOpened()) {
        return;
    }
    if (isLogRotationNeeded()) {
        rotateLogFile();
        // If the next file could not be opened, the handle is null, and later lines are dropped
        // too until a file is opened again.
        if (!hasLogFileBeenOpened()) {
            return;
        }
    }
    if (!doesLogFileExists()) {
        tryOpenLogFileTruncating();
    }
    if (hasLogFileBeenOpenedAndExists()) {
        const std::size_t length = std::strlen(line);
        std::fwrite(line, 1, length, m_pFile);
        m_uiBytesWritten += static_cast<unsigned>(length);
        // Hands the line to the kernel, so it outlives a crash of the process; surviving a power
        // loss takes the fsync below.
        std::fflush(m_pFile);
        if (isFlushToDiskNeeded(level)) {
            ::fsync(::fileno(m_pFile));
            ++m_uiDiskFlushCount;
            m_ullLastDiskFlushNs = m_oClock();
        }
    } else {
        std::printf("BSS::DBG::DbgLogMgrC::logWrite ERROR while writing to log (%s)!\n", m_sName.c_str());
    }
}

} // namespace BSS::DBG
