#pragma once

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogConsumer.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace BSS::DBG {

// Writes lines to numbered log files (prefix_NN.ext, or prefix.ext for a single file) with rotation by
// size or age; in NMEA mode the files of a day are prefixDDD_N.ext. A restarted program continues the
// newest file of the sequence. WARN and above are forced to disk at most once a second.
class DbgLogFileConsumerC : public DbgLogConsumerC
{
public:
    static constexpr int c_iMaxFileCountLimit = 20;

    DbgLogFileConsumerC(const char* path, int maxFileCount, unsigned rotationPeriod, unsigned maxSize,
                        TimeStampT timeStamp, bool nmea);
    ~DbgLogFileConsumerC() override;

    void write(const char* line, ErrorLevelsT level) override;
    std::string getName() const override { return m_sName; }
    bool isRemovable() override { return true; }

    static std::string getDefaultLogDirectory() { return "/var/log/korvel"; }

    std::string getFileName() const;
    std::string getAbsoluteFilePath() const;
    std::string getCurrentLogFileName() const { return getAbsoluteFilePath(); }
    const std::string& getDirectory() const { return m_sDirectory; }
    int getSequenceNumber() const { return m_iSequenceNumber; }
    int getMaxFileCount() const { return m_iMaxFileCount; }
    unsigned getMaxAgeMs() const { return m_uiMaxAgeMs; }
    unsigned getBytesWritten() const { return m_uiBytesWritten; }
    // How often data was forced to disk (fsync) since construction.
    unsigned getDiskFlushCount() const { return m_uiDiskFlushCount; }

    // The monotonic clock (nanoseconds) behind rotation by age and forcing data to disk; both intervals
    // start again from the new clock's time.
    using ClockT = std::function<uint64_t()>;
    void setClock(ClockT nowNs);

    void setMaxFileCount(int count);
    void setRotationPeriod(unsigned seconds);

    void closeLogFile();
    void rotateLogFile();
    bool openLogFileAppending();
    bool tryOpenLogFileTruncating();
    bool hasLogFileBeenOpened() const { return m_pFile != nullptr; }
    bool doesLogFileExists() const;
    bool hasLogFileBeenOpenedAndExists() const { return hasLogFileBeenOpened() && doesLogFileExists(); }
    bool isLogRotationNeeded() const;

    // The number after the last '_' up to the last '.' of a file name; 0 when there is none.
    static int extractSequenceNumberFromLogFileName(const std::string& fileName);

private:
    void parseFilename(const std::string& path);
    std::string appendUtcDayOfYearTo(const std::string& prefix) const;
    std::string buildFileName(int number) const;
    void determineLogFileSequenceNumber();
    int determineNextNormalLogFileSequenceNumber() const;
    int determineNextNmeaLogFileSequenceNumber(bool& reuseOldest) const;
    void resetLogFileAttributes();
    bool isLogRotationNeededDueToFileSize() const;
    bool isLogRotationNeededDueToFileAge() const;
    bool isFlushToDiskNeeded(ErrorLevelsT level) const;
    uint64_t calculateMillisecondsSinceLastRotation() const;
    void incrementLogFileSequenceNumber();
    bool openLogFile(const char* mode);

    std::string m_sName;
    std::string m_sFilePrefix;
    std::string m_sExtension;
    std::string m_sDirectory;
    int m_iSequenceNumber;
    int m_iMaxFileCount;
    unsigned m_uiMaxAgeMs;
    std::FILE* m_pFile;
    uint64_t m_ullLastRotationNs;
    bool m_bNmea;
    unsigned m_uiMaxSize;
    unsigned m_uiBytesWritten;
    uint64_t m_ullLastDiskFlushNs;
    unsigned m_uiDiskFlushCount;
    ClockT m_oClock;
};

} // namespace BSS::DBG
