#pragma once

#include <boost/thread/thread.hpp>

#include <string>

namespace BSS::DBG {

// Names of the calling thread, as the line header shows them.
class Thread
{
public:
    static bool isThisThreadATask();
    static const char* getThisTasksName();
    static std::string getName();
    static std::string convertThreadIdToString(const boost::thread::id& id);

    // The task layer names each thread it runs; the text must outlive the thread.
    static void setThisTasksName(const char* name);
};

} // namespace BSS::DBG
