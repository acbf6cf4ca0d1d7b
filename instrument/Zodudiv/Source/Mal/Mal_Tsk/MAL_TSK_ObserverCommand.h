#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_CommandTask.h"
#include "Mal/Mal_Tsk/MAL_TSK_Subject.h"

namespace MAL::TSK {

// Runs its callback at once, on the notifying thread.
class ObserverCommandC : public ObserverC
{
public:
    ObserverCommandC() = default;
    explicit ObserverCommandC(const CallbackC& callback) : m_oCallback(callback) {}
    void setProperties(const CallbackC& callback) { m_oCallback = callback; }
    void update(unsigned short messageId, unsigned int value) override;

private:
    CallbackC m_oCallback;
};

// Posts its callback to a command task.
class CommandGeneratorC
{
public:
    CommandGeneratorC() = default;
    CommandGeneratorC(const CallbackC& callback, CommandTaskI* task) : m_oCallback(callback), m_poTask(task)
    {
    }
    void setProperties(const CallbackC& callback, CommandTaskI* task);
    // The post's result code; RC_FAILED without a task.
    int generate(unsigned short messageId, unsigned int value);

private:
    CallbackC m_oCallback;
    CommandTaskI* m_poTask = nullptr;
};

// Turns each notification into a job on a command task.
class ObserverCmdGenC : public ObserverC, private CommandGeneratorC
{
public:
    ObserverCmdGenC() = default;
    ObserverCmdGenC(const CallbackC& callback, CommandTaskI* task) : CommandGeneratorC(callback, task) {}
    using CommandGeneratorC::setProperties;
    void update(unsigned short messageId, unsigned int value) override { generate(messageId, value); }
};

} // namespace MAL::TSK
