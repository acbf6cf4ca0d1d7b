#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Command.h"
#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"
#include "Bss/Bss_Tsk/BSS_TSK_Param0.h"

namespace BSS::TSK {

// Runs a command at once, on the notifying thread.
class ObserverCommandC : public ObserverC
{
public:
    ObserverCommandC() = default;
    ObserverCommandC(const Param0T& param, CommandC* command) : m_oParam(param), m_poCommand(command) {}

    void setProperties(const Param0T& param, CommandC* command);
    void update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) override;
    bool isSynchron() override { return true; }

private:
    Param0T m_oParam;
    CommandC* m_poCommand = nullptr;
};

// Runs a command at once; it may declare itself not synchronous so that it can attach to subjects that
// admit only such observers.
class SynchronObserverCmdGenC : public ObserverC
{
public:
    SynchronObserverCmdGenC() = default;
    SynchronObserverCmdGenC(Param0T param, CommandC* command, bool notSynchron)
        : m_oParam(param), m_poCommand(command), m_bNotSynchron(notSynchron)
    {
    }

    void setProperties(Param0T param, CommandC* command);
    void update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) override;
    bool isSynchron() override { return !m_bNotSynchron; }

private:
    Param0T m_oParam;
    CommandC* m_poCommand = nullptr;
    bool m_bNotSynchron = false;
};

} // namespace BSS::TSK
