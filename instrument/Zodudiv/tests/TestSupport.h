#pragma once

#include "Bss/Bss_Err/BSS_ERR_PanicHandlerRegistry.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zodudiv_test {

// Records every assertion the sinks see while it is registered.
class AssertRecorder : public BSS::ERR::SysPanicHandlerI
{
public:
    struct Entry
    {
        std::string text;
        std::string file;
        int line;
    };

    AssertRecorder() { BSS::ERR::PanicHandlerRegistryC::GetInstance().RegisterHandler(this, true); }
    ~AssertRecorder() override { BSS::ERR::PanicHandlerRegistryC::GetInstance().RemoveHandler(this); }

    void HandlePanic(const char*, unsigned int, int, int, const char*, int) override {}
    bool HandleAssert(const char* text, int, int, const char* file, int line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({text, file ? file : "", line});
        return false;
    }
    std::vector<Entry> entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (const Entry& e : entries()) {
            out.push_back(e.text);
        }
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// Polls a condition until it holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A started basekit command task, stopped and joined at the end of the scope.
class RunningCommandTask
{
public:
    explicit RunningCommandTask(const std::string& name, int maxMessages = 96)
        : m_task(0, name, maxMessages, 550, false)
    {
        m_task.start(0);
    }
    ~RunningCommandTask() { finish(); }
    // Stops and joins the task; what still uses it must go after this.
    void finish()
    {
        if (!m_bFinished) {
            m_bFinished = true;
            m_task.stop(0);
            m_task.waitForStop(-1);
        }
    }
    BSS::TSK::CommandTaskC& task() { return m_task; }

private:
    BSS::TSK::CommandTaskC m_task;
    bool m_bFinished = false;
};

} // namespace zodudiv_test
