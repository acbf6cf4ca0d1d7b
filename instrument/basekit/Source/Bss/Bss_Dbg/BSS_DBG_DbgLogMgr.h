#pragma once

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Dbg/BSS_DBG_ErrorLevels.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace BSS::DBG {

class DbgLogConsumerC;
class DbgLogRule;
class SubLogManagerC;

// The one log manager of the process: it knows every logger, every consumer and the rules that connect
// them. Without rules nothing is logged. The registered consumers are its child components.
class DbgLogMgrC : public BSS::TSK::SysComponentContainerC
{
public:
    static DbgLogMgrC* getInstance();
    static void releaseDbgLogMgr();
    static bool isInstanceNull();

    ~DbgLogMgrC() override;

    DbgLogFileC* getSystemErrorLogger();

    void registerLogger(DbgLogFileC* logger);
    void unRegisterLogger(DbgLogFileC* logger);
    void getRegisteredLogs(std::vector<std::string>& names);
    void notifyLoggerMappingChange();
    void getMasterLoggerMappings(const std::string& name, ConsumerMapT& result, int& lowest);

    // A rule text of the "LOG" language; false when it is not a valid rule.
    bool addRule(const std::string& text);
    // False, changing nothing, for a rule without pattern.
    bool addRule(const DbgLogRule& rule);
    void addRule(const std::string& pattern, const std::string& target);
    void addRule(const std::string& pattern, unsigned int level, const std::string& target);
    void addRule(const std::string& pattern, const std::string& target, int maxFileCount,
                 unsigned int rotationPeriod, unsigned int maxSize, TimeStampT timeStamp);
    void addRule(const std::string& pattern, unsigned int level, const std::string& target, int maxFileCount,
                 unsigned int rotationPeriod, unsigned int maxSize, TimeStampT timeStamp);

    // Drops the rule of the pattern and every file consumer no remaining rule uses.
    void removeLogger(const std::string& pattern, bool closeFiles);
    // Drops every consumer and rule; loggers keep what they resolved until the next change of rules.
    void cleanup();
    using SysComponentContainerC::cleanup;

    void addSubManager(SubLogManagerC& subManager);
    void removeSubManager(SubLogManagerC& subManager);
    void notifySubManagers(const std::string& pattern, unsigned int level);

    static bool isMatching(const std::string& pattern, const std::string& name, bool partial);
    static void mergeConsumer(int level, const boost::shared_ptr<DbgLogConsumerC>& consumer,
                              ConsumerMapT& into);
    static void mergeRules(const ConsumerMapT& from, ConsumerMapT& into);

    boost::shared_ptr<DbgLogConsumerC> findConsumer(const std::string& name);
    static boost::shared_ptr<DbgLogConsumerC> createConsumer(const std::string& pattern,
                                                             const std::string& target, int maxFileCount,
                                                             unsigned int rotationPeriod,
                                                             unsigned int maxSize, TimeStampT timeStamp);
    boost::shared_ptr<DbgLogConsumerC> findOrCreateConsumer(const std::string& pattern,
                                                            const std::string& target, int maxFileCount,
                                                            unsigned int rotationPeriod, unsigned int maxSize,
                                                            TimeStampT timeStamp);
    void registerConsumer(const boost::shared_ptr<DbgLogConsumerC>& consumer);
    void injectConsumer(boost::shared_ptr<DbgLogConsumerC> consumer);
    void removeConsumer(const std::string& name);

private:
    DbgLogMgrC();

    void addRuleImpl(const std::string& pattern, unsigned int level, const std::string& target,
                     int maxFileCount, unsigned int rotationPeriod, unsigned int maxSize,
                     TimeStampT timeStamp);
    bool isConsumerUsed(const std::string& name) const;
    // Children change outside the manager lock: a child's steps log, and loggers take the manager lock
    // while holding their own.
    void removeChildren(const std::vector<boost::shared_ptr<DbgLogConsumerC>>& consumers);
    void updateLoggerMapping(const std::string& pattern, int level,
                             const boost::shared_ptr<DbgLogConsumerC>& consumer);

    static DbgLogMgrC* s_pInstance;

    BSS::TSK::MutexC m_oLock;
    std::list<DbgLogFileC*> m_oLoggers;
    std::list<boost::shared_ptr<DbgLogConsumerC>> m_oConsumers;
    std::map<std::string, ConsumerMapT> m_oRules;
    BSS::TSK::MutexC m_oSubManagerLock;
    std::set<SubLogManagerC*> m_oSubManagers;
    DbgLogFileC* m_pSystemErrorLogger = nullptr;
};

} // namespace BSS::DBG
