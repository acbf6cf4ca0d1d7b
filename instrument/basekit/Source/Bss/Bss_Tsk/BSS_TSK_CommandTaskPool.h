#pragma once

#include <string>

namespace BSS::TSK {

class CommandTaskI;
class CommandTaskMessageC;

// A shared thread pool that runs the messages of many logical command tasks; provided by the program.
class CommandTaskPoolI
{
public:
    virtual ~CommandTaskPoolI() = default;
    virtual CommandTaskI* GetTask(const std::string& name, int maxMsgCount, bool executeQueueBeforeStop) = 0;
    virtual void ReleaseTask(CommandTaskI* task) = 0;
    // Runs a copy of msg (its execute()) on one of the pool's threads.
    virtual void ExecMessage(const CommandTaskMessageC& msg) = 0;
    virtual bool isRunning() = 0;
    virtual void MessageFinished() = 0;
    virtual int getQueueSize() = 0;
    virtual bool isPoolDisabled() = 0;
};

} // namespace BSS::TSK
