/*
 * Takes assertions and fatal errors, writes them to the system error log if its level allows, and
 * then hands them to the panic handler registry. Logging comes first, so the log line does not
 * depend on the handler returning. An assertion then goes back to its caller, while a panic ends
 * in abort.
 */
#include "Bss/Bss_Err/BSS_ERR_Sys.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"
#include "Bss/Bss_Err/BSS_ERR_PanicHandlerRegistry.h"
#include "Bss/Bss_Uti/BSS_UTI_SafeFormat.h"

#include <cstdlib>
#include <string>

namespace {

BSS::DBG::DbgLogFileC* systemErrorLogger()
{
    return BSS::DBG::DbgLogMgrC::getInstance()->getSystemErrorLogger();
}

// Renders the caller's template with its two parameters; anything that is not a valid template for two
// integers is kept literally, so a '%' in foreign text never reads an argument that was not passed.
std::string renderSinkText(const char* text, int param1, int param2)
{
    std::string out;
    const BSS::UTI::FormatArgC args[] = {BSS::UTI::FormatArgC(param1), BSS::UTI::FormatArgC(param2)};
    // On rejection out is overwritten with the raw text, so no partly formatted result is
    // returned.
    if (!BSS::UTI::formatChecked(out, text, args, 2)) {
        out = text;
    }
    return out;
}

} // namespace

void SYS_Assert(const char* text, int param1, int param2, const char* file, int line)
{
    if (text == nullptr) {
        text = "";
    }
    if (BSS::DBG::DbgLogFileC* log = systemErrorLogger()) {
        if (log->isLogging(BSS::DBG::LEVEL_ERROR)) {
            const std::string rendered = renderSinkText(text, param1, param2);
            log->logPrintf(BSS::DBG::LEVEL_ERROR, "<<ASSERT at %s(%d): %s>>\n", file ? file : "", line,
                           rendered.c_str());
        }
    }
    // The handler gets the unrendered text together with both parameters.
    BSS::ERR::PanicHandlerRegistryC::GetInstance().HandleAssert(text, param1, param2, file, line);
}

void SYS_Panic(const char* text, unsigned int type, int param1, int param2, const char* file, int line)
{
    if (text == nullptr) {
        text = "";
    }
    if (BSS::DBG::DbgLogFileC* log = systemErrorLogger()) {
        if (log->isLogging(BSS::DBG::LEVEL_FATAL)) {
            const std::string rendered = renderSinkText(text, param1, param2);
            log->logPrintf(BSS::DBG::LEVEL_FATAL, "<<PANIC at %s(%d): %s - type 0x%x>>\n", file ? file : "",
                           line, rendered.c_str(), type);
        }
    }
    BSS::ERR::PanicHandlerRegistryC& registry = BSS::ERR::PanicHandlerRegistryC::GetInstance();
    registry.HandlePanic(text, type, param1, param2, file, line);
    if (registry.isDumpSupportAvailable()) {
        produceCrash();
    }
    // Reached even when the handler returns, which keeps the [[noreturn]] promise.
    std::abort();
}

void produceCrash() {}
