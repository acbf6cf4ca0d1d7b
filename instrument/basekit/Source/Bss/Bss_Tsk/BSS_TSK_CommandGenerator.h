#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Command.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandQueue.h"
#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"
#include "Bss/Bss_Tsk/BSS_TSK_Param0.h"

#include <boost/weak_ptr.hpp>

namespace BSS::TSK {

// Turns a notification into a command posted on a command queue.
class CommandGeneratorC
{
public:
    CommandGeneratorC() = default;
    CommandGeneratorC(Param0T param, CommandQueueI* queue, CommandC* command)
        : m_oParam(param), m_poQueue(queue), m_poCommand(command)
    {
    }
    CommandGeneratorC(const CommandGeneratorC& other) = default;
    CommandGeneratorC& operator=(const CommandGeneratorC& other) = default;

    void setProperties(Param0T param, CommandQueueI* queue, CommandC* command);
    void setProperties(Param0T param, CommandQueueI* queue, const boost::shared_ptr<SmartCommandC>& command);

    // The result of the post (a full queue answers its failure); RC_OK when a weak command has expired
    // and nothing was posted; RC_FAILED without a queue.
    int generate(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg);

private:
    Param0T m_oParam;
    CommandQueueI* m_poQueue = nullptr;
    CommandC* m_poCommand = nullptr;
    boost::weak_ptr<SmartCommandC> m_oSmartCommand;
};

// An observer whose notifications are queued as commands, never run in the notifier's context.
class ObserverCmdGenC : public ObserverC, private CommandGeneratorC
{
public:
    ObserverCmdGenC() = default;
    ObserverCmdGenC(Param0T param, CommandQueueI* queue, CommandC* command)
        : CommandGeneratorC(param, queue, command)
    {
    }
    explicit ObserverCmdGenC(const CommandGeneratorC& generator) : CommandGeneratorC(generator) {}

    void setProperties(Param0T param, CommandQueueI* queue, CommandC* command);
    void setProperties(Param0T param, CommandQueueI* queue, const boost::shared_ptr<SmartCommandC>& command);

    void update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) override;
    bool isSynchron() override { return false; }
};

} // namespace BSS::TSK
