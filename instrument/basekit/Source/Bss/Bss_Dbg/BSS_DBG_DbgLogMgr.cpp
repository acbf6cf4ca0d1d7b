/*
 * Decides which consumers get the lines of which logger. A rule ties a name pattern to consumers,
 * each with a lowest level; adding one finds or creates the consumer for its target, merges it
 * into m_oRules, makes the registered loggers forget their cached thresholds and tells the
 * sub-managers concerned. getMasterLoggerMappings then answers for a logger name with the merged
 * result of the matching rules. m_oLock guards loggers, rules and consumers, and is locked again
 * by nested calls, so it must be recursive. The sub-managers have a lock of their own, which is
 * released before they are called.
 */
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogConsumer.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFileConsumer.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogPrintfConsumer.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogRule.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogTcpIpConsumer.h"
#include "Bss/Bss_Dbg/BSS_DBG_SubLogManager.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"
#include "Bss/Bss_Uti/BSS_UTI_StringTools.h"

#include <algorithm>
#include <cstdio>

namespace BSS::DBG {

DbgLogMgrC* DbgLogMgrC::s_pInstance = nullptr;

// The instance is published before its logger is built, so code in the DbgLogFileC constructor
// that asks for the manager finds this one instead of creating another. Creation takes no lock, so
// the first call must be over before other threads make theirs.
DbgLogMgrC* DbgLogMgrC::getInstance()
{
    if (s_pInstance == nullptr) {
        s_pInstance = new DbgLogMgrC();
        s_pInstance->m_pSystemErrorLogger = new DbgLogFileC("SystemErrorLogger");
    }
    return s_pInstance;
}

// The pointer is cleared only after the delete, so a getInstance call made during destruction does
// not create a new manager. A call after the release does.
void DbgLogMgrC::releaseDbgLogMgr()
{
    DbgLogMgrC* instance = s_pInstance;
    delete instance;
    s_pInstance = nullptr;
}

bool DbgLogMgrC::isInstanceNull()
{
    return s_pInstance == nullptr;
}

DbgLogMgrC::DbgLogMgrC() = default;

DbgLogMgrC::~DbgLogMgrC()
{
    DbgLogFileC* systemErrorLogger = m_pSystemErrorLogger;
    // Cleared before the delete, so nobody gets the logger from getSystemErrorLogger while it is
    // being destroyed.
    m_pSystemErrorLogger = nullptr;
    delete systemErrorLogger;
}

// Returns null while the logger is being built or destroyed, so callers must check the result.
DbgLogFileC* DbgLogMgrC::getSystemErrorLogger()
{
    if (m_pSystemErrorLogger == nullptr) {
        std::puts("BSS::DBG::DbgLogMgrC::getSystemErrorLogger m_pSystemErrorLogger is NULL\n");
    }
    return m_pSystemErrorLogger;
}

// Only the pointer is kept, and each rule change uses it, so a logger must be unregistered before
// it is destroyed.
void DbgLogMgrC::registerLogger(DbgLogFileC* logger)
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    m_oLoggers.push_back(logger);
}

void DbgLogMgrC::unRegisterLogger(DbgLogFileC* logger)
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    m_oLoggers.remove(logger);
}

void DbgLogMgrC::getRegisteredLogs(std::vector<std::string>& names)
{
    names.clear();
    {
        BSS::TSK::ScopedLockC lock(m_oLock);
        for (const DbgLogFileC* logger : m_oLoggers) {
            names.push_back(logger->getName());
        }
    }
    // Sorted after the lock is released, as names holds copies. The order ignores case but unique
    // compares exactly, so Net and net both stay.
    std::sort(names.begin(), names.end(), BSS::UTI::isLexicographycallySmallerIgnoringCase);
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

// Nothing is recomputed here: each logger only resets its cached threshold to -1 and looks its
// mapping up at the next level test.
void DbgLogMgrC::notifyLoggerMappingChange()
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    for (DbgLogFileC* logger : m_oLoggers) {
        logger->onLoggerMappingChanged();
    }
}

// Only the text before the first star is compared, so net* matches network and a lone star matches
// every name. With partial set, name is a prefix, and the question is whether the pattern can
// concern names that begin with it: for prefix gps. both gps.rx and g* match, net* does not.
bool DbgLogMgrC::isMatching(const std::string& pattern, const std::string& name, bool partial)
{
    const std::string::size_type star = pattern.find('*');
    if (star == std::string::npos) {
        if (!partial) {
            return pattern == name;
        }
        return pattern.compare(0, name.size(), name) == 0 && pattern.size() >= name.size();
    }
    std::string literal = pattern.substr(0, star);
    // Cut to the length of the prefix, since only the common part can be compared: gps.rx* against
    // gps. compares gps. on both sides.
    if (partial && literal.size() > name.size()) {
        literal.resize(name.size());
    }
    return name.compare(0, literal.size(), literal) == 0;
}

// Keeps a consumer at most once per map, with the lowest level asked for, so that a line cannot
// reach it twice. If it is present with 3, merging 1 replaces the entry and merging 5 changes
// nothing.
void DbgLogMgrC::mergeConsumer(int level, const boost::shared_ptr<DbgLogConsumerC>& consumer,
                               ConsumerMapT& into)
{
    for (auto it = into.begin(); it != into.end(); ++it) {
        if (it->second == consumer) {
            if (it->first <= level) {
                return;
            }
            // The erased iterator is no longer valid, so the loop must end here.
            into.erase(it);
            break;
        }
    }
    into.emplace(level, consumer);
}

void DbgLogMgrC::mergeRules(const ConsumerMapT& from, ConsumerMapT& into)
{
    for (const auto& pair : from) {
        mergeConsumer(pair.first, pair.second, into);
    }
}

// Every matching rule contributes, and a more specific one cannot raise the threshold: if net*
// sends to a file from level 2 and network to the same file from level 4, the logger network gets
// that file once, from level 2. Without a match the result is empty and lowest is LEVEL_NONE.
void DbgLogMgrC::getMasterLoggerMappings(const std::string& name, ConsumerMapT& result, int& lowest)
{
    result.clear();
    lowest = LEVEL_NONE;
    {
        BSS::TSK::ScopedLockC lock(m_oLock);
        for (const auto& rule : m_oRules) {
            if (isMatching(rule.first, name, false)) {
                mergeRules(rule.second, result);
            }
        }
    }
    if (!result.empty()) {
        // The map is sorted by level, so its first key is the lowest.
        lowest = result.begin()->first;
    }
}

bool DbgLogMgrC::addRule(const std::string& text)
{
    const DbgLogRule rule(text);
    return addRule(rule);
}

// An invalid rule changes nothing and gives false.
bool DbgLogMgrC::addRule(const DbgLogRule& rule)
{
    if (!rule.isValid()) {
        return false;
    }
    addRuleImpl(rule.getPattern(), rule.getLevel(), rule.getTarget(), rule.getMaxFileCount(),
                rule.getRotationPeriod(), rule.getMaxSize(), rule.getTimeStamp());
    return true;
}

void DbgLogMgrC::addRule(const std::string& pattern, const std::string& target)
{
    // One file, with period and size 0, means that a file target is never rotated.
    addRuleImpl(pattern, LEVEL_ALL, target, 1, 0, 0, TS_NONE);
}

void DbgLogMgrC::addRule(const std::string& pattern, unsigned int level, const std::string& target)
{
    addRuleImpl(pattern, level, target, 1, 0, 0, TS_NONE);
}

void DbgLogMgrC::addRule(const std::string& pattern, const std::string& target, int maxFileCount,
                         unsigned int rotationPeriod, unsigned int maxSize, TimeStampT timeStamp)
{
    addRuleImpl(pattern, LEVEL_ALL, target, maxFileCount, rotationPeriod, maxSize, timeStamp);
}

void DbgLogMgrC::addRule(const std::string& pattern, unsigned int level, const std::string& target,
                         int maxFileCount, unsigned int rotationPeriod, unsigned int maxSize,
                         TimeStampT timeStamp)
{
    addRuleImpl(pattern, level, target, maxFileCount, rotationPeriod, maxSize, timeStamp);
}

void DbgLogMgrC::addRuleImpl(const std::string& pattern, unsigned int level, const std::string& target,
                             int maxFileCount, unsigned int rotationPeriod, unsigned int maxSize,
                             TimeStampT timeStamp)
{
    // Done before m_oLock is taken here, so that creating a consumer, which may open a file, does
    // not hold up other users of the manager.
    const boost::shared_ptr<DbgLogConsumerC> consumer =
        findOrCreateConsumer(pattern, target, maxFileCount, rotationPeriod, maxSize, timeStamp);
    {
        BSS::TSK::ScopedLockC lock(m_oLock);
        // A target without a local consumer stores no rule, but the sub-managers are still told
        // the level below.
        if (consumer) {
            updateLoggerMapping(pattern, static_cast<int>(level), consumer);
        }
        notifyLoggerMappingChange();
    }
    notifySubManagers(pattern, level);
}

// Repeating a rule for the same pattern and consumer can only lower its level; to raise it, remove
// the pattern first. The caller holds m_oLock.
void DbgLogMgrC::updateLoggerMapping(const std::string& pattern, int level,
                                     const boost::shared_ptr<DbgLogConsumerC>& consumer)
{
    mergeConsumer(level, consumer, m_oRules[pattern]);
}

// The name is compared with the target text exactly as given in the rule, and null means not
// found.
boost::shared_ptr<DbgLogConsumerC> DbgLogMgrC::findConsumer(const std::string& name)
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    for (const auto& consumer : m_oConsumers) {
        if (consumer->getName() == name) {
            return consumer;
        }
    }
    return boost::shared_ptr<DbgLogConsumerC>();
}

boost::shared_ptr<DbgLogConsumerC> DbgLogMgrC::createConsumer(const std::string& pattern,
                                                              const std::string& target, int maxFileCount,
                                                              unsigned int rotationPeriod,
                                                              unsigned int maxSize, TimeStampT timeStamp)
{
    if (target == "printf") {
        return boost::shared_ptr<DbgLogConsumerC>(new DbgLogPrintfConsumerC(timeStamp));
    }
    if (target == "TcpIp") {
        return boost::shared_ptr<DbgLogConsumerC>(new DbgLogTcpIpConsumerC(timeStamp));
    }
    // No consumer is made for this target, and the callers must cope with the null pointer.
    if (target == "/sensorboard/") {
        return boost::shared_ptr<DbgLogConsumerC>();
    }
    // NMEA file naming depends on the pattern being exactly nmea; nmea* gives normal names.
    return boost::shared_ptr<DbgLogConsumerC>(new DbgLogFileConsumerC(
        target.c_str(), maxFileCount, rotationPeriod, maxSize, timeStamp, pattern == "nmea"));
}

// An existing consumer is shared as it is: file count, rotation and time stamp of a later rule for
// the same target are ignored.
boost::shared_ptr<DbgLogConsumerC>
DbgLogMgrC::findOrCreateConsumer(const std::string& pattern, const std::string& target, int maxFileCount,
                                 unsigned int rotationPeriod, unsigned int maxSize, TimeStampT timeStamp)
{
    if (boost::shared_ptr<DbgLogConsumerC> existing = findConsumer(target)) {
        return existing;
    }
    const boost::shared_ptr<DbgLogConsumerC> created =
        createConsumer(pattern, target, maxFileCount, rotationPeriod, maxSize, timeStamp);
    // A null pointer must not enter m_oConsumers, because the searches call getName on each entry.
    if (!created) {
        return created;
    }
    {
        BSS::TSK::ScopedLockC lock(m_oLock);
        // Another thread may have registered one for the same target meanwhile.
        for (const auto& consumer : m_oConsumers) {
            // In that case the consumer just created is dropped on return, and the registered one
            // is used.
            if (consumer->getName() == target) {
                return consumer;
            }
        }
        m_oConsumers.push_back(created);
    }
    addComponent(created.get());
    return created;
}

void DbgLogMgrC::registerConsumer(const boost::shared_ptr<DbgLogConsumerC>& consumer)
{
    {
        BSS::TSK::ScopedLockC lock(m_oLock);
        m_oConsumers.push_back(consumer);
    }
    addComponent(consumer.get());
}

// Unlike registerConsumer, this does not make the consumer a child component. It receives lines
// once a rule names it as target.
void DbgLogMgrC::injectConsumer(boost::shared_ptr<DbgLogConsumerC> consumer)
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    m_oConsumers.push_back(consumer);
}

void DbgLogMgrC::removeConsumer(const std::string& name)
{
    // Holds a reference to what is taken out, so the consumer is still alive when it is detached
    // after the lock is released.
    std::vector<boost::shared_ptr<DbgLogConsumerC>> removed;
    {
        BSS::TSK::ScopedLockC lock(m_oLock);
        bool changed = false;
        for (auto it = m_oConsumers.begin(); it != m_oConsumers.end(); ++it) {
            if ((*it)->getName() == name) {
                removed.push_back(*it);
                m_oConsumers.erase(it);
                changed = true;
                break;
            }
        }
        // The rules hold references of their own, so they must lose the consumer too. A pattern
        // stays in place even when its map becomes empty.
        for (auto& rule : m_oRules) {
            for (auto it = rule.second.begin(); it != rule.second.end();) {
                if (it->second->getName() == name) {
                    it = rule.second.erase(it);
                    changed = true;
                } else {
                    ++it;
                }
            }
        }
        if (changed) {
            notifyLoggerMappingChange();
        }
    }
    removeChildren(removed);
}

void DbgLogMgrC::removeChildren(const std::vector<boost::shared_ptr<DbgLogConsumerC>>& consumers)
{
    for (const auto& consumer : consumers) {
        // Injected consumers were never children.
        if (consumer->getContainer() == this) {
            removeComponent(consumer.get());
        }
    }
}

// Removes the rule with exactly this pattern text, so net leaves net* alone. Afterwards each
// removable consumer that no rule uses any more is dropped as well.
void DbgLogMgrC::removeLogger(const std::string& pattern, bool closeFiles)
{
    std::vector<boost::shared_ptr<DbgLogConsumerC>> removed;
    {
        BSS::TSK::ScopedLockC lock(m_oLock);
        m_oRules.erase(pattern);
        for (auto it = m_oConsumers.begin(); it != m_oConsumers.end();) {
            // A copy, not a reference, because the erase below destroys the list entry while the
            // consumer is still needed.
            const boost::shared_ptr<DbgLogConsumerC> consumer = *it;
            if (!consumer->isRemovable() || isConsumerUsed(consumer->getName())) {
                ++it;
                continue;
            }
            // Loggers may still hold the consumer in their own mapping, so dropping it here need
            // not close the file; the explicit close does so at once.
            if (closeFiles) {
                if (DbgLogFileConsumerC* file = dynamic_cast<DbgLogFileConsumerC*>(consumer.get())) {
                    file->closeLogFile();
                }
            }
            removed.push_back(consumer);
            it = m_oConsumers.erase(it);
        }
    }
    removeChildren(removed);
    notifySubManagers(pattern, LEVEL_NONE);
    notifyLoggerMappingChange();
}

// Takes no lock, so the caller must hold m_oLock.
bool DbgLogMgrC::isConsumerUsed(const std::string& name) const
{
    for (const auto& rule : m_oRules) {
        for (const auto& pair : rule.second) {
            if (pair.second->getName() == name) {
                return true;
            }
        }
    }
    return false;
}

void DbgLogMgrC::cleanup()
{
    // Keeps the consumers alive past the locked block, so they are detached and released without
    // m_oLock.
    std::vector<boost::shared_ptr<DbgLogConsumerC>> removed;
    {
        BSS::TSK::ScopedLockC lock(m_oLock);
        removed.assign(m_oConsumers.begin(), m_oConsumers.end());
        m_oRules.clear();
        m_oConsumers.clear();
    }
    removeChildren(removed);
}

void DbgLogMgrC::addSubManager(SubLogManagerC& subManager)
{
    {
        BSS::TSK::ScopedLockC lock(m_oSubManagerLock);
        if (m_oSubManagers.find(&subManager) != m_oSubManagers.end()) {
            SYS_Assert("m_subManagers.find(&subManager) == m_subManagers.end()", 0, 0, BSS_SOURCE_FILE,
                       __LINE__);
            return;
        }
        // Entered before the existing rules are replayed, so a rule added meanwhile is not missed;
        // at worst it is reported twice.
        m_oSubManagers.insert(&subManager);
    }
    std::vector<std::string> patterns;
    {
        BSS::TSK::ScopedLockC lock(m_oLock);
        for (const auto& rule : m_oRules) {
            if (isMatching(rule.first, subManager.getPrefix(), true)) {
                patterns.push_back(rule.first);
            }
        }
    }
    for (const std::string& pattern : patterns) {
        ConsumerMapT consumers;
        int lowest = LEVEL_NONE;
        // The pattern is looked up as if it were a name, so broader rules count too: with * at
        // level 1 and gps* at level 3, gps* is reported with 1.
        getMasterLoggerMappings(pattern, consumers, lowest);
        subManager.onLevelChanged(pattern, static_cast<ErrorLevelsT>(lowest));
    }
}

void DbgLogMgrC::removeSubManager(SubLogManagerC& subManager)
{
    BSS::TSK::ScopedLockC lock(m_oSubManagerLock);
    m_oSubManagers.erase(&subManager);
}

void DbgLogMgrC::notifySubManagers(const std::string& pattern, unsigned int level)
{
    std::set<SubLogManagerC*> subManagers;
    {
        BSS::TSK::ScopedLockC lock(m_oSubManagerLock);
        // Working on a copy lets onLevelChanged add or remove sub-managers without disturbing the
        // loop.
        subManagers = m_oSubManagers;
    }
    for (SubLogManagerC* subManager : subManagers) {
        if (isMatching(pattern, subManager->getPrefix(), true)) {
            subManager->onLevelChanged(pattern, static_cast<ErrorLevelsT>(level));
        }
    }
}

} // namespace BSS::DBG
