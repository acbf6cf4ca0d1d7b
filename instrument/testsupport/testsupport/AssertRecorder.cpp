/*
 * Collects the assertions raised while the object is registered with the panic handler registry.
 * Handlers append under a mutex and readers get copies taken under the same mutex, so a test can
 * look while other threads still assert.
 */
#include "testsupport/AssertRecorder.h"

#include "Bss/Bss_Err/BSS_ERR_PanicHandlerRegistry.h"

namespace testsupport {

AssertRecorder::AssertRecorder()
{
    BSS::ERR::PanicHandlerRegistryC::GetInstance().RegisterHandler(this, true);
}

AssertRecorder::~AssertRecorder()
{
    BSS::ERR::PanicHandlerRegistryC::GetInstance().RemoveHandler(this);
}

bool AssertRecorder::HandleAssert(const char* text, int, int, const char* file, int line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null file is stored as an empty string, while text must not be null because it goes
    // straight into a std::string.
    m_entries.push_back({text, file ? file : "", line});
    return false;
}

std::vector<AssertRecorder::Entry> AssertRecorder::entries()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

std::vector<std::string> AssertRecorder::texts()
{
    std::vector<std::string> out;
    for (const Entry& e : entries())
        out.push_back(e.text);
    return out;
}

} // namespace testsupport
