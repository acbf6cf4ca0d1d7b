#pragma once

namespace tgx::tavrinosep {

// Paces the SEP host's polling loop: the loop polls after each activation and ends on false.
class Activator
{
public:
    virtual ~Activator() = default;
    virtual bool waitForActivation() = 0;
    virtual void cancel() = 0;
};

} // namespace tgx::tavrinosep
