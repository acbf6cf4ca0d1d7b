#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_SysComponent.h"

namespace BSS::TSK {

class ApiComponentC;

// The component that stands in a container for an ApiComponentC: each step runs the owner's step first.
class ForwardingComponentC : public SysComponentC
{
public:
    explicit ForwardingComponentC(ApiComponentC* owner) : m_poOwner(owner) {}

    void init(StartModeT mode) override;
    int start(StartModeT mode) override;
    void stop(StopModeT mode) override;
    bool waitForStop(int timeoutMs) override;
    void kill(StopModeT mode) override;
    void cleanup(StopModeT mode) override;

private:
    ApiComponentC* m_poOwner;
};

// Lets a class that is not a component take part in a component tree through the forwarding component
// it owns; that forwarding component is what gets added to a container.
class ApiComponentC
{
public:
    ApiComponentC();
    virtual ~ApiComponentC();
    ApiComponentC(const ApiComponentC&) = delete;
    ApiComponentC& operator=(const ApiComponentC&) = delete;

    virtual void init(unsigned int mode);
    virtual void start(unsigned int mode);
    virtual void stop(unsigned int mode);
    virtual bool waitForStop(int timeoutMs);
    virtual void kill(unsigned int mode);
    virtual void cleanup(unsigned int mode);

    ForwardingComponentC* getForwardingComponent() { return m_poForwarder; }

private:
    ForwardingComponentC* m_poForwarder;
};

} // namespace BSS::TSK
