#pragma once

#include "Bss/Bss_Err/BSS_ERR_SysPanicHandler.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Records every assertion the panic handlers see while it is registered (as the only handler).
class AssertRecorder : public BSS::ERR::SysPanicHandlerI
{
public:
    struct Entry
    {
        std::string text;
        std::string file;
        int line;
    };

    AssertRecorder();
    ~AssertRecorder() override;
    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    void HandlePanic(const char*, unsigned int, int, int, const char*, int) override {}
    bool HandleAssert(const char* text, int, int, const char* file, int line) override;

    std::vector<Entry> entries();
    std::vector<std::string> texts();

private:
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace testsupport
