/*
 * Decides which debug lines get out and where they go. A logger compares a line's level with its
 * own threshold without locking and, if the line passes, hands it to the single manager, which
 * writes it through the selected channel under its mutex. Thresholds come from rules: a text
 * command is parsed into a rule, the rule joins an ordered table, and the table is replayed over
 * the registered loggers. The replay also runs when a logger registers, so a rule may arrive
 * before its logger. Until an output is selected, lines are dropped.
 */
#include "Mal/Mal_Dbg/MAL_DBG_LogManager.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "MAL_TSK_Mutex.h"

#include <cstring>

namespace MAL::DBG {

namespace {
const char* const c_szSource = "Zodudiv/Source/Mal/Mal_Dbg/MAL_DBG_LogManager";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}
bool isWordEnd(char c)
{
    return c == '\0' || isBlank(c) || isLineEnd(c);
}
} // namespace

// The entry with -1 ends the searches; its name is null, so the value must be tested before the
// name is used. DEBUG stands before FINE, so the shared value 3 is printed as DEBUG.
const LevelEntryT iLevelList[] = {{"FATAL", 7}, {"ERROR", 6}, {"WARN", 5},  {"INFO", 4},
                                  {"DEBUG", 3}, {"FINE", 3},  {"FINER", 2}, {"FINEST", 1},
                                  {"ALL", 0},   {"OFF", 8},   {nullptr, -1}};

LoggerC::LoggerC(const char* name) : m_szName(name)
{
    LogManagerC::getInstance().registerLogger(this);
}

LoggerC::~LoggerC()
{
    LogManagerC::getInstance().unRegisterLogger(this);
}

// Without a level the line counts as LEVEL_ALL (0), so a threshold of FINEST (1) or higher mutes
// it.
void LoggerC::logPrintf(const char* format, ...)
{
    if (!isLoggingWithoutMutexLocking(LEVEL_ALL)) {
        return;
    }
    va_list args;
    va_start(args, format);
    LogManagerC::getInstance().sprintLogLine(m_szName, LEVEL_ALL, format, args);
    va_end(args);
}

void LoggerC::logPrintf(int level, const char* format, ...)
{
    // A line passes when its level is at or above the threshold: WARN (5) passes at INFO (4),
    // DEBUG (3) does not. Testing first spares muted lines the lock and the formatting.
    if (!isLoggingWithoutMutexLocking(static_cast<ErrorLevelsT>(level))) {
        return;
    }
    va_list args;
    va_start(args, format);
    LogManagerC::getInstance().sprintLogLine(m_szName, static_cast<ErrorLevelsT>(level), format, args);
    va_end(args);
}

// Built on the first call. Its constructor fetches the manager, so the manager is complete first
// and is destroyed after this logger, whose destructor still needs it.
LoggerC& getErrorLogger()
{
    static LoggerC logger("ErrorLogger");
    return logger;
}

LogManagerC& LogManagerC::getInstance()
{
    static LogManagerC instance;
    return instance;
}

// Storing a channel does not select it; setLoggerOutput does that. A later channel of the same
// kind replaces the earlier one.
void LogManagerC::registerChannel(LogChannelI* channel, int kind)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    if (kind == LOG_CHANNEL_HOST) {
        m_poHostChannel = channel;
    } else if (kind == LOG_CHANNEL_OTHER) {
        m_poOtherChannel = channel;
    } else {
        SYS_Assert("false", 0, 0, c_szSource, 152);
    }
}

// Falls back to the other channel when the requested one is not registered; with neither
// registered the current output stays.
void LogManagerC::setLoggerOutput(int kind)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    LogChannelI* first = kind == LOG_CHANNEL_HOST ? m_poHostChannel : m_poOtherChannel;
    LogChannelI* second = kind == LOG_CHANNEL_HOST ? m_poOtherChannel : m_poHostChannel;
    if (first != nullptr) {
        m_poOutput = first;
    } else if (second != nullptr) {
        m_poOutput = second;
    }
}

void LogManagerC::registerLogger(LoggerC* logger)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    // A logger beyond the limit is not stored, so rules do not reach it and it keeps its initial
    // LEVEL_OFF.
    if (m_uiLoggerCount >= c_uiMaxLoggers) {
        SYS_Assert("false", 0, 0, c_szSource, 116);
        return;
    }
    m_apoLoggers[m_uiLoggerCount++] = logger;
    // Gives the new logger the level of rules that were added before it existed.
    activateRules();
}

void LogManagerC::unRegisterLogger(LoggerC* logger)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    for (unsigned int i = 0; i < m_uiLoggerCount; ++i) {
        if (m_apoLoggers[i] == logger) {
            logger->deactivate();
            // The last logger fills the gap, so the used slots stay contiguous but registration
            // order is not kept.
            m_apoLoggers[i] = m_apoLoggers[--m_uiLoggerCount];
            m_apoLoggers[m_uiLoggerCount] = nullptr;
            return;
        }
    }
}

void LogManagerC::addRule(const LoggingRuleC& rule)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    for (unsigned int i = 0; i < m_uiRuleCount; ++i) {
        if (std::strcmp(m_aoRules[i].getName(), rule.getName()) == 0) {
            // The replacement is appended rather than written in place, so it is applied after the
            // older rules. Removing first also frees a slot when the table is full. Names stay
            // unique this way, so one hit is enough.
            removeRule(i);
            break;
        }
    }
    if (m_uiRuleCount >= c_uiMaxRules) {
        return;
    }
    m_aoRules[m_uiRuleCount++] = rule;
}

void LogManagerC::removeRule(unsigned int index)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    if (index >= m_uiRuleCount) {
        return;
    }
    // Shifting keeps the order of the remaining rules, which decides which of them wins.
    for (unsigned int i = index; i + 1 < m_uiRuleCount; ++i) {
        m_aoRules[i] = m_aoRules[i + 1];
    }
    m_aoRules[m_uiRuleCount - 1] = LoggingRuleC();
    --m_uiRuleCount;
}

// Applies the rules from oldest to newest, so a later exact rule overrides an earlier one.
void LogManagerC::activateRules()
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    for (unsigned int r = 0; r < m_uiRuleCount; ++r) {
        const LoggingRuleC& rule = m_aoRules[r];
        for (unsigned int l = 0; l < m_uiLoggerCount; ++l) {
            LoggerC* logger = m_apoLoggers[l];
            if (!rule.isMatching(logger->getName())) {
                continue;
            }
            ErrorLevelsT level = rule.getLevel();
            // A rule with an asterisk can make a logger more verbose but not quieter, except with
            // OFF. With NET* at ERROR (6), a logger at INFO (4) stays at 4, while a new one at OFF
            // (8) goes to 6.
            if (rule.hasAsterix() && level != LEVEL_OFF && level > logger->getThreshold()) {
                level = logger->getThreshold();
            }
            logger->activate(level);
        }
    }
    // The newest rule sets the prefix style for all loggers. This must come before the cleanup
    // below, which may drop that very rule.
    if (m_uiRuleCount > 0) {
        m_oFormater.setAdditionalInfo(m_aoRules[m_uiRuleCount - 1].getWithTaskInfo());
    }
    removeNotUsedRules();
}

// Drops OFF rules that have no effect on future loggers, since those start at OFF anyway. An OFF
// rule overlapping an earlier rule stays: after NET* DEBUG, the rule NET_RX OFF is still needed to
// mute a NET_RX logger registered later.
void LogManagerC::removeNotUsedRules()
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    for (unsigned int r = 0; r < m_uiRuleCount;) {
        bool matchesEarlier = false;
        for (unsigned int e = 0; e < r && !matchesEarlier; ++e) {
            matchesEarlier = m_aoRules[r].isMatching(m_aoRules[e]);
        }
        if (m_aoRules[r].getLevel() == LEVEL_OFF && !matchesEarlier) {
            // The next rule moves into slot r, so r must not advance here.
            removeRule(r);
        } else {
            ++r;
        }
    }
}

// Sets thresholds directly and stores no rule, so loggers registered later are not affected.
void LogManagerC::activateAllLoggers(ErrorLevelsT level, bool withTaskInfo)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    for (unsigned int l = 0; l < m_uiLoggerCount; ++l) {
        m_apoLoggers[l]->activate(level);
    }
    m_oFormater.setAdditionalInfo(withTaskInfo);
}

void LogManagerC::activateLogger(unsigned int length, const char* name, ErrorLevelsT level, bool withTaskInfo)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    for (unsigned int l = 0; l < m_uiLoggerCount; ++l) {
        // Compares length characters at most, so the name needs no terminator, and a short name
        // hits the first logger in the table that starts with it.
        if (std::strncmp(m_apoLoggers[l]->getName(), name, length) == 0) {
            m_apoLoggers[l]->activate(level);
            return;
        }
    }
    m_oFormater.setAdditionalInfo(withTaskInfo);
}

void LogManagerC::activateLogger(const char* name, ErrorLevelsT level, bool withTaskInfo)
{
    activateLogger(static_cast<unsigned int>(std::strlen(name)), name, level, withTaskInfo);
}

void LogManagerC::deactivateLogger(const char* name)
{
    activateLogger(name, LEVEL_OFF, false);
}

void LogManagerC::sprintLogLine(const char* loggerName, ErrorLevelsT level, const char* format, va_list args)
{
    // The lock covers formatting and output, because all loggers share one formatter and the
    // channel may format into a single line buffer.
    MAL::TSK::MutexGuardC guard(m_oMutex);
    if (m_poOutput != nullptr) {
        m_poOutput->sprintLogLine(m_oFormater, loggerName, level, format, args);
    }
}

// Forgets loggers and channels without deleting them. Channels must register again and an output
// must be selected before lines appear.
void LogManagerC::resetManager()
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    for (unsigned int l = 0; l < m_uiLoggerCount; ++l) {
        m_apoLoggers[l] = nullptr;
    }
    m_uiLoggerCount = 0;
    for (LoggingRuleC& rule : m_aoRules) {
        rule = LoggingRuleC();
    }
    m_uiRuleCount = 0;
    m_poHostChannel = nullptr;
    m_poOtherChannel = nullptr;
    m_poOutput = nullptr;
}

unsigned int LogManagerC::getRuleCount()
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    return m_uiRuleCount;
}

// Returns a copy, which stays valid when the table shifts; an index out of range gives an empty
// rule at LEVEL_OFF.
LoggingRuleC LogManagerC::getRule(unsigned int index)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    return index < m_uiRuleCount ? m_aoRules[index] : LoggingRuleC();
}

unsigned int LogManagerC::getLoggerCount()
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    return m_uiLoggerCount;
}

// Matches whole names in either letter case: "Warn" gives 5, but "WAR" matches nothing and gives
// LEVEL_ALL, as does missing text. The text ends at length or at a terminator, whichever comes
// first.
ErrorLevelsT LogManagerC::interpretErrorLevel(const char* text, int length)
{
    if (text == nullptr || length <= 0) {
        return LEVEL_ALL;
    }
    for (const LevelEntryT* entry = iLevelList; entry->value != -1; ++entry) {
        const int nameLength = static_cast<int>(std::strlen(entry->name));
        bool equal = true;
        int i = 0;
        for (; i < length && equal; ++i) {
            if (text[i] == '\0') {
                break;
            }
            const char expected = entry->name[i];
            const char lower =
                static_cast<char>(expected >= 'A' && expected <= 'Z' ? expected - 'A' + 'a' : expected);
            // The bound on i fails a text longer than the name, so "FINER" does not match FINE,
            // and it ends the loop before reading past the name's terminator.
            equal = i < nameLength && (text[i] == expected || text[i] == lower);
        }
        if (equal && i == nameLength) {
            return static_cast<ErrorLevelsT>(entry->value);
        }
    }
    return LEVEL_ALL;
}

LogChannelT LogManagerC::interpretChannel(const char* text)
{
    // Tests four characters in upper case; all other text, null included, selects
    // LOG_CHANNEL_OTHER.
    return text != nullptr && std::strncmp(text, "HOST", 4) == 0 ? LOG_CHANNEL_HOST : LOG_CHANNEL_OTHER;
}

const char* LogManagerC::getLevelAsString(ErrorLevelsT level)
{
    for (const LevelEntryT* entry = iLevelList; entry->value != -1; ++entry) {
        if (entry->value == level) {
            return entry->name;
        }
    }
    return "unkown";
}

// Parses LOG, optional T and S, a pattern, an optional level and a channel. "LOGT NET* DEBUG HOST"
// gives task info, a pattern of length 4, level 3 and the host channel. A malformed line returns
// before anything is changed.
void LogManagerC::interpretDbgLine(const char* line)
{
    if (line == nullptr) {
        return;
    }
    const char* p = line;
    while (isBlank(*p) || isLineEnd(*p)) {
        ++p;
    }
    if (std::strncmp(p, "LOG", 3) != 0) {
        return;
    }
    p += 3;
    bool withTaskInfo = false;
    if (*p == 'T') {
        withTaskInfo = true;
        ++p;
    }
    if (*p == 'S') {
        withTaskInfo = true;
        ++p;
    }
    // Rejects words that merely begin with LOG. T must precede S: LOGTS is accepted, LOGST is not.
    if (!isBlank(*p)) {
        return;
    }
    while (isBlank(*p)) {
        ++p;
    }
    const char* pattern = p;
    while (*p != '\0' && !isBlank(*p) && !isLineEnd(*p)) {
        ++p;
    }
    const unsigned int patternLength = static_cast<unsigned int>(p - pattern);
    if (patternLength == 0 || !isBlank(*p)) {
        return;
    }
    while (isBlank(*p)) {
        ++p;
    }
    if (*p == '\0' || isLineEnd(*p)) {
        return;
    }
    const char* second = p;
    while (!isWordEnd(*p)) {
        ++p;
    }
    const int secondLength = static_cast<int>(p - second);
    const char* levelWord = nullptr;
    int levelLength = 0;
    const char* channelWord = second;
    // A second word that ends the string is the channel, and the level becomes LEVEL_ALL.
    // Otherwise it is the level and the channel follows.
    if (*p != '\0') {
        levelWord = second;
        levelLength = secondLength;
        while (isBlank(*p)) {
            ++p;
        }
        channelWord = p;
        while (!isWordEnd(*p)) {
            ++p;
        }
        // A further word on the same line rejects the command; text after a line end is not
        // examined.
        if (isBlank(*p)) {
            for (const char* rest = p; *rest != '\0'; ++rest) {
                if (!isBlank(*rest) && !isLineEnd(*rest)) {
                    return;
                }
            }
        }
    }
    // Held across the three calls, which lock again, so no line is written between the change of
    // output and the new levels.
    MAL::TSK::MutexGuardC guard(m_oMutex);
    setLoggerOutput(interpretChannel(channelWord));
    const ErrorLevelsT level = interpretErrorLevel(levelWord, levelLength);
    addRule(LoggingRuleC(patternLength, pattern, level, withTaskInfo));
    activateRules();
}

} // namespace MAL::DBG
