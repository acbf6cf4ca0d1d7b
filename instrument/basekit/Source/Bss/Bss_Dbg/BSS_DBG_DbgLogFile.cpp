/*
 * Turns log calls into lines and gives them to the consumers whose threshold the level reaches. A
 * call is filtered by isLogging first; while the thread holds its lines, the print and write calls
 * leave their text with DbgLogHoldC, otherwise they take m_oLock and visit the consumers. Header
 * and text are built in the one line buffer m_pszPrintBuffer, so the lock has to stay held until
 * the consumer's write returns. The consumer map comes from the log manager and is fetched again
 * when the cached threshold is -1.
 */
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"

#include "BSS_TSK_TskMgr.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogConsumer.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogHold.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"
#include "Bss/Bss_Dbg/BSS_DBG_Thread.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"
#include "Bss/Bss_Uti/BSS_UTI_StringTools.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace BSS::DBG {

namespace {

constexpr int kBufferSize = DbgLogFileC::s_iLOG_LINE_BUFFER_SIZE;

const char* levelAbbreviation(unsigned int level)
{
    // The level is the index into the table; 0 has an empty name, and 7 or more reads FAT.
    static const char* const names[] = {"", "FST", "FER", "FNE", "INF", "WRN", "ERR"};
    return level < 7 ? names[level] : "FAT";
}

// Copies text behind the already written part of the line buffer, never past its end.
int appendBounded(char* buffer, int used, const char* text)
{
    // One byte is set aside for the terminator. The answer is the new text length, so calls can be
    // chained.
    const int room = kBufferSize - 1 - used;
    if (room <= 0) {
        return used;
    }
    const int length = static_cast<int>(std::strlen(text));
    const int copied = length < room ? length : room;
    std::memcpy(buffer + used, text, static_cast<size_t>(copied));
    buffer[used + copied] = '\0';
    return used + copied;
}

// How many consumer maps this thread is walking: a consumer may log again (the TCP consumer's port).
thread_local int t_iWalking = 0;

// Every consumer whose threshold the level reaches, highest threshold first.
template <typename Visit> void forEachConsumer(ConsumerMapT& consumers, unsigned int level, Visit visit)
{
    // A scope object, so the counter also drops when a visit throws; refreshConsumerMapping relies
    // on it.
    struct WalkT
    {
        WalkT() { ++t_iWalking; }
        ~WalkT() { --t_iWalking; }
    } walk;
    for (auto it = consumers.rbegin(); it != consumers.rend(); ++it) {
        // Skips on instead of stopping, because lower thresholds follow: at level 4, thresholds 6
        // and 5 are passed over, 4 and below are served.
        if (it->first > static_cast<int>(level)) {
            continue;
        }
        visit(*it->second);
    }
}

} // namespace

DbgLogFileC::DbgLogFileC(const std::string& name) : m_pszPrintBuffer(new char[kBufferSize]), m_sName(name)
{
    m_pszPrintBuffer[0] = '\0';
    // Registered last, when the line buffer is ready for use.
    DbgLogMgrC::getInstance()->registerLogger(this);
}

DbgLogFileC::~DbgLogFileC()
{
    // A logger may outlive the manager, in which case there is nothing to leave.
    if (!DbgLogMgrC::isInstanceNull()) {
        DbgLogMgrC::getInstance()->unRegisterLogger(this);
    }
    m_oConsumers.clear();
    delete[] m_pszPrintBuffer;
}

void DbgLogFileC::refreshConsumerMapping()
{
    // Further up its stack this thread may walk this very map: it is refreshed by a later line.
    if (t_iWalking != 0) {
        return;
    }
    // A thread holding its lines may hold a lock that a consumer takes under this logger's lock: the
    // line is kept unfiltered and the mapping refreshed when it is written.
    if (DbgLogHoldC::isHeld()) {
        return;
    }
    BSS::TSK::ScopedLockC lock(m_oLock);
    // Tested under the lock because another thread may have refreshed the mapping while this one
    // waited.
    if (m_iCachedThreshold.load() != -1) {
        return;
    }
    int lowest = LEVEL_NONE;
    if (!DbgLogMgrC::isInstanceNull()) {
        DbgLogMgrC::getInstance()->getMasterLoggerMappings(m_sName, m_oConsumers, lowest);
    } else {
        // Without a manager nobody listens: the map is emptied and LEVEL_NONE is cached.
        m_oConsumers.clear();
    }
    // Stored after the map is filled, since a value other than -1 marks the mapping as valid.
    m_iCachedThreshold.store(lowest);
}

// Answers 0 whether or not the line was written. The level is tested before the arguments are
// touched, so a filtered line costs no formatting.
int DbgLogFileC::logPrintf(const char* format, ...)
{
    if (!isLogging(LEVEL_ALL)) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    logPrintfGeneral(LEVEL_ALL, format, args);
    va_end(args);
    return 0;
}

int DbgLogFileC::logPrintf(unsigned int level, const char* format, ...)
{
    if (!isLogging(level)) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    logPrintfGeneral(level, format, args);
    va_end(args);
    return 0;
}

void DbgLogFileC::logPrintfGeneral(unsigned int level, const char* format, va_list args)
{
    if (DbgLogHoldC::isHeld()) {
        // Formatted right away, because the arguments do not outlive the call. The text is kept
        // without a header.
        std::vector<char> text(kBufferSize);
        if (BSS::UTI::vsnprintf(text.data(), kBufferSize, format, args) < 0) {
            text[0] = '\0';
        }
        DbgLogHoldC::keep(*this, level, DbgLogHoldC::FORMATTED, text.data());
        return;
    }
    BSS::TSK::ScopedLockC lock(m_oLock);
    forEachConsumer(m_oConsumers, level, [&](DbgLogConsumerC& consumer) {
        va_list copy;
        // The line is formatted anew for each consumer, as their time stamp kinds may differ. One
        // formatting uses up a va_list, so each works on its own copy.
        va_copy(copy, args);
        sprintLogLine(consumer.isWithTimeStamp(), level, format, copy);
        va_end(copy);
        consumer.write(m_pszPrintBuffer, static_cast<ErrorLevelsT>(level));
    });
}

// Puts the header at the front of the line buffer and the text directly behind it. A negative
// formatting result is answered with the overflow message in place of the text's end.
void DbgLogFileC::sprintLogLine(TimeStampT kind, unsigned int level, const char* format, va_list args)
{
    const int header = writeHeader(kind, level, m_pszPrintBuffer);
    const int written = BSS::UTI::vsnprintf(m_pszPrintBuffer + header, kBufferSize - header, format, args);
    if (written < 0) {
        writeBufferOverflowMessage(header);
    }
    if (kind == TS_FULL) {
        const size_t length = std::strlen(m_pszPrintBuffer);
        // Newline and terminator need two places; a line longer than kBufferSize - 3 goes out
        // without the added newline.
        if (length <= static_cast<size_t>(kBufferSize - 3)) {
            m_pszPrintBuffer[length] = '\n';
            m_pszPrintBuffer[length + 1] = '\0';
        }
    }
}

// Ends the text 20 characters behind the header and puts the message there: with a header of 60 it
// starts at index 80. If the header leaves no room, the buffer stays as it is.
void DbgLogFileC::writeBufferOverflowMessage(int headerLength)
{
    const int start = headerLength + 20;
    if (start >= kBufferSize - 1) {
        return;
    }
    m_pszPrintBuffer[start] = '\0';
    appendBounded(m_pszPrintBuffer, start, "\tBuffer overflow!\n");
}

// Answers the header's length, which callers use as the offset for their text.
int DbgLogFileC::writeHeader(TimeStampT kind, unsigned int level, char* buffer)
{
    switch (kind) {
    case TS_FULL:
        return writeHeaderWithFullTimeStamp(level, buffer);
    case TS_SYSTEM_TIME:
        return writeHeaderWithSystemTimeTimeStamp(buffer);
    default:
        return writeHeaderWithOsTimeStamp(buffer);
    }
}

int DbgLogFileC::writeHeaderWithFullTimeStamp(unsigned int level, char* buffer)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's own structure, so threads do not share a result. It answers null
    // when the year cannot be represented.
    if (gmtime_r(&now.tv_sec, &utc) == nullptr) {
        throw std::runtime_error("could not convert calendar time to UTC time");
    }
    char time[64];
    // tm_mon counts from 0 and tm_year from 1900, hence the additions. Microseconds are cut to
    // milliseconds, not rounded: 987654 becomes 987.
    std::snprintf(time, sizeof time, "%02d/%02d/%04d %02d:%02d:%02d.%03d UTC", utc.tm_mday, utc.tm_mon + 1,
                  utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(now.tv_usec / 1000));
    const std::string thread = Thread::getName();
    const std::string id = Thread::convertThreadIdToString(boost::this_thread::get_id());
    const int written = std::snprintf(buffer, kBufferSize, "[%s] %-20s(%s)/%4d %3s %s ", time, thread.c_str(),
                                      id.c_str(), BSS::TSK::TaskMgrC::getCurrentThreadPriority(),
                                      levelAbbreviation(level), m_sName.c_str());
    if (written < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // snprintf answers the length it would have needed. Capping it at the terminator's index keeps
    // the text offset inside the buffer when a long logger name fills the line.
    return written < kBufferSize ? written : kBufferSize - 1;
}

int DbgLogFileC::writeHeaderWithSystemTimeTimeStamp(char* buffer)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    // Widened before the multiplication, since milliseconds since 1970 do not fit 32 bits. 1
    // second and 500000 microseconds give 1500.
    const long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    return std::snprintf(buffer, kBufferSize, "%lld ", ms);
}

int DbgLogFileC::writeHeaderWithOsTimeStamp(char* buffer)
{
    // No header at all: the text starts at index 0.
    buffer[0] = '\0';
    return 0;
}

void DbgLogFileC::logWrite(const char* data, unsigned int length)
{
    logWrite(LEVEL_ALL, data, length);
}

void DbgLogFileC::logWrite(unsigned int level, const char* data, unsigned int length)
{
    if (!isLogging(level)) {
        return;
    }
    if (DbgLogHoldC::isHeld()) {
        // Copied with its explicit length, because the caller's memory may be gone when the line
        // is written.
        DbgLogHoldC::keep(*this, level, DbgLogHoldC::WRITTEN, std::string(data, length));
        return;
    }
    bool cut = false;
    {
        BSS::TSK::ScopedLockC lock(m_oLock);
        cut = logWriteGeneral(level, data, length);
    }
    // Reported after the lock: the sink may log through this very logger.
    if (cut) {
        SYS_Assert("strlen(m_pszPrintBuffer) < s_iLOG_LINE_BUFFER_SIZE", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
}

// Copies raw data behind each consumer's header, with neither formatting nor an added newline.
// Headers differ in length, so the same data may fit for one consumer and be cut for another; the
// answer is true if at least one line was cut.
bool DbgLogFileC::logWriteGeneral(unsigned int level, const char* data, unsigned int length)
{
    bool cut = false;
    forEachConsumer(m_oConsumers, level, [&](DbgLogConsumerC& consumer) {
        const int header = writeHeader(consumer.isWithTimeStamp(), level, m_pszPrintBuffer);
        // One byte stays free for the terminator, as the data need not have one.
        const unsigned int room = static_cast<unsigned int>(kBufferSize - 1 - header);
        const unsigned int copied = length < room ? length : room;
        cut = cut || copied < length;
        std::memcpy(m_pszPrintBuffer + header, data, copied);
        m_pszPrintBuffer[header + static_cast<int>(copied)] = '\0';
        consumer.write(m_pszPrintBuffer, static_cast<ErrorLevelsT>(level));
    });
    return cut;
}

// Passes the text on untouched, without header or line buffer, so a consumer's time stamp kind has
// no effect and the buffer size sets no limit.
void DbgLogFileC::logPrintfGeneral(ErrorLevelsT level, const char* text)
{
    if (!isLogging(level)) {
        return;
    }
    if (DbgLogHoldC::isHeld()) {
        DbgLogHoldC::keep(*this, level, DbgLogHoldC::PLAIN, text);
        return;
    }
    BSS::TSK::ScopedLockC lock(m_oLock);
    forEachConsumer(m_oConsumers, level, [&](DbgLogConsumerC& consumer) { consumer.write(text, level); });
}

void DbgLogFileC::logWriteAscii(const char* title, const unsigned char* data, unsigned short length)
{
    if (!isLogging(LEVEL_ALL)) {
        return;
    }
    // Escaped only after the level test. Seven bytes titled rx are logged as "rx: 007, " and the
    // escaped text.
    std::string escaped;
    BSS::UTI::escapeNonAscii(escaped, data, length);
    logPrintf("%s: %03d, %s\n", title, static_cast<int>(length), escaped.c_str());
}

// Expects a terminated text in a buffer of kBufferSize bytes. In a full buffer the last character
// gives way to the newline.
void DbgLogFileC::ensureNewLine(char* buffer)
{
    const size_t length = std::strlen(buffer);
    if (length == 0 || buffer[length - 1] != '\n') {
        if (length < static_cast<size_t>(kBufferSize - 1)) {
            buffer[length] = '\n';
            buffer[length + 1] = '\0';
        } else {
            buffer[length - 1] = '\n';
        }
    }
}

std::string DbgLogFileC::translateInHex(const unsigned char* data, unsigned short length)
{
    std::string rendering;
    // The longest entry, such as "0x41=(A),", has 9 characters; one more is for the closing
    // newline.
    rendering.reserve(static_cast<size_t>(length) * 9 + 1);
    char entry[16];
    for (unsigned short i = 0; i < length; ++i) {
        const unsigned char byte = data[i];
        // Printable characters except the space are shown beside their value: 0x41 and 0x0A give
        // "0x41=(A),0xa,".
        if (byte >= 0x21 && byte <= 0x7E) {
            std::snprintf(entry, sizeof entry, "0x%x=(%c),", byte, byte);
        } else {
            std::snprintf(entry, sizeof entry, "0x%x,", byte);
        }
        rendering += entry;
    }
    rendering += '\n';
    return rendering;
}

void DbgLogFileC::logDumpInHex(ErrorLevelsT level, const char* title, const unsigned char* data,
                               unsigned short length)
{
    if (!isLogging(level)) {
        return;
    }
    const std::string rendering = translateInHex(data, length);

    // Cut into parts that fit the line buffer, each behind a whole byte entry; the comma that closes the
    // entry ends the part. A comma right after '(' is the printed byte 0x2c, never a separator.
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    const std::string::size_type maxPart = kBufferSize - 1;
    while (rendering.size() - start > maxPart) {
        // More than maxPart characters remain, so this index lies inside the string.
        std::string::size_type cut = start + maxPart;
        while (cut > start && !(rendering[cut] == ',' && rendering[cut - 1] != '(')) {
            --cut;
        }
        if (cut == start) {
            cut = start + maxPart; // no separator found: cut hard
            parts.push_back(rendering.substr(start, cut - start));
            start = cut;
            continue;
        }
        parts.push_back(rendering.substr(start, cut - start));
        // The comma at the cut is in neither part: this one stops before it, the next starts
        // behind it.
        start = cut + 1;
    }
    // The last part carries the rendering's only newline; the parts before it have none.
    parts.push_back(rendering.substr(start));

    // Taken after rendering and cutting, so other threads wait only for the output. Held over the
    // whole dump, it keeps this logger's other lines from falling between the parts.
    BSS::TSK::ScopedLockC lock(m_oLock);
    forEachConsumer(m_oConsumers, level, [&](DbgLogConsumerC& consumer) {
        const int header = writeHeader(consumer.isWithTimeStamp(), level, m_pszPrintBuffer);
        // The title gets a line of its own with the header; the parts follow as separate writes
        // without one.
        appendBounded(m_pszPrintBuffer, header, title != nullptr ? title : "");
        ensureNewLine(m_pszPrintBuffer);
        consumer.write(m_pszPrintBuffer, level);
        for (const std::string& part : parts) {
            consumer.write(part.c_str(), level);
        }
    });
}

} // namespace BSS::DBG
