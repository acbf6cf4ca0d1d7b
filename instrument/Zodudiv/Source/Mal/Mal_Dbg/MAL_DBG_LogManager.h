/*
 * Declares the manager through which loggers, rules and output channels meet. Loggers and channels
 * are held by plain pointers and remain the property of their creators, while rules are copied in.
 * Methods that touch this state lock one mutex, and several call each other while holding it, so
 * the mutex must allow the same thread to lock it again.
 */
#pragma once

#include "Mal/Mal_Dbg/MAL_DBG_LogChannel.h"
#include "Mal/Mal_Dbg/MAL_DBG_Logger.h"
#include "Mal/Mal_Dbg/MAL_DBG_LoggingRule.h"
#include "Mal/Mal_Tsk/MAL_TSK_TimedMutex.h"

#include <cstdarg>

namespace MAL::DBG {

// The process-wide registry of loggers, rules and the two output channels.
class LogManagerC
{
public:
    static constexpr unsigned int c_uiMaxLoggers = 30;
    static constexpr unsigned int c_uiMaxRules = 30;

    static LogManagerC& getInstance();

    void registerChannel(LogChannelI* channel, int kind);
    void setLoggerOutput(int kind);
    void registerLogger(LoggerC* logger);
    void unRegisterLogger(LoggerC* logger);
    void addRule(const LoggingRuleC& rule);
    void removeRule(unsigned int index);
    void activateRules();
    void removeNotUsedRules();
    void activateAllLoggers(ErrorLevelsT level, bool withTaskInfo);
    void activateLogger(unsigned int length, const char* name, ErrorLevelsT level, bool withTaskInfo);
    void activateLogger(const char* name, ErrorLevelsT level, bool withTaskInfo);
    void deactivateLogger(const char* name);
    void sprintLogLine(const char* loggerName, ErrorLevelsT level, const char* format, va_list args);
    void resetManager();
    void interpretDbgLine(const char* line);
    static ErrorLevelsT interpretErrorLevel(const char* text, int length);
    static LogChannelT interpretChannel(const char* text);
    static const char* getLevelAsString(ErrorLevelsT level);

    unsigned int getRuleCount();
    LoggingRuleC getRule(unsigned int index);
    unsigned int getLoggerCount();

private:
    LogManagerC() = default;

    // The first m_uiLoggerCount slots are in use, the rest are null.
    LoggerC* m_apoLoggers[c_uiMaxLoggers] = {};
    // Ordered from oldest to newest; the order decides precedence.
    LoggingRuleC m_aoRules[c_uiMaxRules];
    unsigned int m_uiRuleCount = 0;
    unsigned int m_uiLoggerCount = 0;
    MAL::TSK::MutexC m_oMutex;
    LogChannelI* m_poHostChannel = nullptr;
    LogChannelI* m_poOtherChannel = nullptr;
    // Either null or one of the two channels above.
    LogChannelI* m_poOutput = nullptr;
    LogFormaterC m_oFormater;
};

} // namespace MAL::DBG
