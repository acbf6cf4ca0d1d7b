/*
 * Counts the nested holds of each thread and queues the lines kept meanwhile; the destructor that
 * brings the depth back to zero replays them in order, each through the logger call its kind asks
 * for. Depth and queue are thread_local and need no lock. The queue stores plain logger pointers,
 * so a logger must outlive the outermost hold that kept a line for it.
 */
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogHold.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"

#include <utility>
#include <vector>

namespace BSS::DBG {

namespace {

struct KeptLineT
{
    DbgLogFileC* logger;
    unsigned int level;
    DbgLogHoldC::KindE kind;
    std::string text;
};

thread_local int t_iDepth = 0;
thread_local std::vector<KeptLineT> t_aKept;

} // namespace

DbgLogHoldC::DbgLogHoldC()
{
    ++t_iDepth;
}

DbgLogHoldC::~DbgLogHoldC()
{
    if (--t_iDepth != 0) {
        return;
    }
    // Writing a line may start and end holds of its own; those write only what they kept.
    std::vector<KeptLineT> lines;
    lines.swap(t_aKept);
    for (const KeptLineT& line : lines) {
        switch (line.kind) {
        case FORMATTED:
            // The text goes in as an argument, not as the format, so a percent sign in it stays as
            // it is.
            line.logger->logPrintf(line.level, "%s", line.text.c_str());
            break;
        case WRITTEN:
            line.logger->logWrite(line.level, line.text.data(), static_cast<unsigned int>(line.text.size()));
            break;
        case PLAIN:
            line.logger->logPrintfGeneral(static_cast<ErrorLevelsT>(line.level), line.text.c_str());
            break;
        }
    }
}

bool DbgLogHoldC::isHeld()
{
    return t_iDepth != 0;
}

void DbgLogHoldC::keep(DbgLogFileC& logger, unsigned int level, KindE kind, std::string text)
{
    t_aKept.push_back(KeptLineT{&logger, level, kind, std::move(text)});
}

} // namespace BSS::DBG
