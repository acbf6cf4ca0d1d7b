#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_Callback.h"

namespace BSS::TSK {
class CommandQueueI;
class CommandTaskC;
} // namespace BSS::TSK

namespace MAL::TSK {

// Posts callbacks to a worker thread.
class CommandTaskI
{
public:
    virtual ~CommandTaskI() = default;
    virtual int requestExecution(const CallbackC& callback, unsigned short messageId, unsigned int value,
                                 void* pointer) = 0;
    virtual BSS::TSK::CommandQueueI& getCommandQueue() = 0;
    virtual const BSS::TSK::CommandQueueI& getCommandQueue() const = 0;
};

// Runs callbacks on a basekit command task, at low priority; a full queue answers RC_FAILED.
class CommandTaskAdapterC : public CommandTaskI
{
public:
    explicit CommandTaskAdapterC(BSS::TSK::CommandTaskC& task) : m_poTask(&task) {}

    int requestExecution(const CallbackC& callback, unsigned short messageId, unsigned int value,
                         void* pointer) override;
    BSS::TSK::CommandQueueI& getCommandQueue() override;
    const BSS::TSK::CommandQueueI& getCommandQueue() const override;

private:
    BSS::TSK::CommandTaskC* m_poTask;
};

} // namespace MAL::TSK
