/*
 * Gives the calling thread a readable name and formats thread ids. A task's name is a thread-local
 * pointer, not a copy; threads without one are told apart only as main or unknown.
 */
#include "Bss/Bss_Dbg/BSS_DBG_Thread.h"

#include "BSS_TSK_TskMgr.h"

#include <sstream>

namespace BSS::DBG {

namespace {
thread_local const char* t_pszTaskName = nullptr;
}

void Thread::setThisTasksName(const char* name)
{
    t_pszTaskName = name;
}

bool Thread::isThisThreadATask()
{
    return t_pszTaskName != nullptr;
}

const char* Thread::getThisTasksName()
{
    return t_pszTaskName != nullptr ? t_pszTaskName : "";
}

std::string Thread::getName()
{
    if (isThisThreadATask()) {
        return getThisTasksName();
    }
    if (BSS::TSK::TaskMgrC::isMainThread()) {
        return "Main Thread";
    }
    return "UnknownThread";
}

std::string Thread::convertThreadIdToString(const boost::thread::id& id)
{
    std::ostringstream stream;
    stream << std::hex << id;
    std::string text = stream.str();
    if (text.compare(0, 2, "0x") == 0) {
        text.erase(0, 2);
    }
    // Leading zeros go so that ids have one form: 0x00007f10 becomes 0x7f10, and all zeros become
    // 0x0.
    const std::string::size_type firstDigit = text.find_first_not_of('0');
    if (firstDigit == std::string::npos) {
        text = "0";
    } else {
        text.erase(0, firstDigit);
    }
    return "0x" + text;
}

} // namespace BSS::DBG
