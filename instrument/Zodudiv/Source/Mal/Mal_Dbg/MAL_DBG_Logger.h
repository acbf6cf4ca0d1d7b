#pragma once

namespace MAL::DBG {

enum ErrorLevelsT {
    LEVEL_ALL = 0,
    LEVEL_FINEST = 1,
    LEVEL_FINER = 2,
    LEVEL_FINE = 3,
    LEVEL_DEBUG = 3,
    LEVEL_INFO = 4,
    LEVEL_WARN = 5,
    LEVEL_ERROR = 6,
    LEVEL_FATAL = 7,
    LEVEL_OFF = 8
};

struct LevelEntryT
{
    const char* name;
    int value;
};
// Level names and values, ending with value -1.
extern const LevelEntryT iLevelList[];

enum LogChannelT { LOG_CHANNEL_HOST = 0, LOG_CHANNEL_OTHER = 1 };

// A named logger with a threshold; the name is not copied and must outlive the logger.
class LoggerC
{
public:
    explicit LoggerC(const char* name);
    ~LoggerC();
    LoggerC(const LoggerC&) = delete;
    LoggerC& operator=(const LoggerC&) = delete;

    void logPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void logPrintf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void activate(ErrorLevelsT level) { m_eThreshold = level; }
    void deactivate() { m_eThreshold = LEVEL_OFF; }
    bool isLoggingWithoutMutexLocking(ErrorLevelsT level) const { return level >= m_eThreshold; }
    const char* getName() const { return m_szName; }
    ErrorLevelsT getThreshold() const { return m_eThreshold; }

private:
    const char* m_szName;
    volatile ErrorLevelsT m_eThreshold = LEVEL_OFF;
};

LoggerC& getErrorLogger();

} // namespace MAL::DBG
