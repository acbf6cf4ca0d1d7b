#pragma once

#include "Bss/Bss_Dbg/BSS_DBG_ErrorLevels.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdarg>
#include <map>
#include <string>

namespace BSS::DBG {

class DbgLogConsumerC;

using ConsumerMapT = std::multimap<int, boost::shared_ptr<DbgLogConsumerC>>;

// A named debug logger. It owns no file: it formats lines and hands them to the consumers that the log
// manager's rules give its name. A disabled level costs one comparison.
class DbgLogFileC
{
public:
    static constexpr int s_iLOG_LINE_BUFFER_SIZE = 4096;

    explicit DbgLogFileC(const std::string& name);
    virtual ~DbgLogFileC();
    DbgLogFileC(const DbgLogFileC&) = delete;
    DbgLogFileC& operator=(const DbgLogFileC&) = delete;

    virtual int logPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual int logPrintf(unsigned int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    const std::string& getName() const { return m_sName; }
    // Inline so that a call site can test the level before it evaluates or passes any argument.
    bool isLogging(ErrorLevelsT level)
    {
        int threshold = m_iCachedThreshold.load(std::memory_order_relaxed);
        if (threshold == -1) {
            refreshConsumerMapping();
            threshold = m_iCachedThreshold.load(std::memory_order_relaxed);
        }
        return static_cast<int>(level) >= threshold;
    }
    bool isLogging(unsigned int level) { return isLogging(static_cast<ErrorLevelsT>(level)); }
    // One comparison: false only when the level is surely disabled. A mapping not known yet lets the
    // call through, and the call's own test looks it up.
    bool mayLog(unsigned int level) const
    {
        return static_cast<int>(level) >= m_iCachedThreshold.load(std::memory_order_relaxed);
    }
    bool isLoggingWithoutMutexLocking(ErrorLevelsT level) { return isLogging(level); }

    void logWrite(const char* data, unsigned int length);
    void logWrite(unsigned int level, const char* data, unsigned int length);
    void logPrintfGeneral(ErrorLevelsT level, const char* text);
    void logWriteAscii(const char* title, const unsigned char* data, unsigned short length);
    void logDumpInHex(ErrorLevelsT level, const char* title, const unsigned char* data,
                      unsigned short length);

    void refreshConsumerMapping();
    void onLoggerMappingChanged() { m_iCachedThreshold.store(-1); }

    static int getLogLineBufferSize() { return s_iLOG_LINE_BUFFER_SIZE; }

    // Splits a hex rendering into parts that each fit the line buffer.
    static std::string translateInHex(const unsigned char* data, unsigned short length);

private:
    int writeHeader(TimeStampT kind, unsigned int level, char* buffer);
    int writeHeaderWithFullTimeStamp(unsigned int level, char* buffer);
    int writeHeaderWithSystemTimeTimeStamp(char* buffer);
    int writeHeaderWithOsTimeStamp(char* buffer);
    void sprintLogLine(TimeStampT kind, unsigned int level, const char* format, va_list args);
    void logPrintfGeneral(unsigned int level, const char* format, va_list args);
    bool logWriteGeneral(unsigned int level, const char* data, unsigned int length);
    static void ensureNewLine(char* buffer);
    void writeBufferOverflowMessage(int headerLength);

    char* m_pszPrintBuffer;
    const std::string m_sName;
    std::atomic<int> m_iCachedThreshold{-1};
    BSS::TSK::MutexC m_oLock;
    ConsumerMapT m_oConsumers;
};

} // namespace BSS::DBG

// logPrintf whose arguments are evaluated only when the level is enabled: a disabled level costs
// the inline comparison and nothing else. The enabled branch is marked unlikely so that the disabled
// path falls through (one load, compare and untaken branch) and the call sits out of line.
#define BSS_DBG_LOG_PRINTF(logFile, level, ...)                                                              \
    do {                                                                                                     \
        if (__builtin_expect((logFile).mayLog(level), 0)) {                                                  \
            (logFile).logPrintf(level, __VA_ARGS__);                                                         \
        }                                                                                                    \
    } while (0)
