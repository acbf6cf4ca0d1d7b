/*
 * Captures log lines for a test: a scope injects a uniquely named consumer into the log manager,
 * adds a rule that names it, and removes the consumer by that name at the end. A mutex guards the
 * captured data, and readers get copies.
 */
#include "testsupport/LogCapture.h"

#include <atomic>

namespace testsupport {

void CaptureConsumer::write(const char* line, BSS::DBG::ErrorLevelsT level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(line);
    // Appended under the same lock as the line, so equal indexes in both lists belong together.
    m_levels.push_back(level);
}

std::vector<std::string> CaptureConsumer::lines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<int> CaptureConsumer::levels()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_levels;
}

std::string CaptureConsumer::all()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text;
    for (const std::string& line : m_lines) {
        // No separator is added, so line breaks appear only where the lines contain them.
        text += line;
    }
    return text;
}

CaptureScope::CaptureScope(const std::string& pattern, unsigned int level, BSS::DBG::TimeStampT kind)
{
    static std::atomic<int> counter{0};
    // The atomic counter gives the first scope "capture-1" and the next "capture-2", even when
    // threads create them together.
    m_name = "capture-" + std::to_string(++counter);
    m_consumer = boost::make_shared<CaptureConsumer>(m_name, kind);
    BSS::DBG::DbgLogMgrC* mgr = BSS::DBG::DbgLogMgrC::getInstance();
    mgr->injectConsumer(m_consumer);
    mgr->addRule(pattern, level, m_name);
}

CaptureScope::~CaptureScope()
{
    BSS::DBG::DbgLogMgrC::getInstance()->removeConsumer(m_name);
}

} // namespace testsupport
