#pragma once

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogConsumer.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"

#include <boost/make_shared.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A consumer the tests inject into the log manager; it keeps every line it is given.
class CaptureConsumer : public BSS::DBG::DbgLogConsumerC
{
public:
    CaptureConsumer(const std::string& name, BSS::DBG::TimeStampT kind) : m_name(name)
    {
        m_eTimeStamp = kind;
    }

    void write(const char* line, BSS::DBG::ErrorLevelsT level) override;
    std::string getName() const override { return m_name; }
    bool isRemovable() override { return false; }

    std::vector<std::string> lines();
    std::vector<int> levels();
    std::string all();

private:
    std::string m_name;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<int> m_levels;
};

// Injects a capture consumer under a unique name and routes the given logger pattern to it; the rule and
// consumer are removed again at the end of the scope.
class CaptureScope
{
public:
    CaptureScope(const std::string& pattern, unsigned int level,
                 BSS::DBG::TimeStampT kind = BSS::DBG::TS_NONE);
    ~CaptureScope();
    CaptureConsumer& consumer() { return *m_consumer; }

private:
    std::string m_name;
    boost::shared_ptr<CaptureConsumer> m_consumer;
};

} // namespace testsupport
