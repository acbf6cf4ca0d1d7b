#pragma once

namespace BSS::ERR {

// What a program plugs into the sinks to see every assertion and panic.
class SysPanicHandlerI
{
public:
    virtual ~SysPanicHandlerI() = default;
    virtual void HandlePanic(const char* text, unsigned int type, int param1, int param2, const char* file,
                             int line) = 0;
    virtual bool HandleAssert(const char* text, int param1, int param2, const char* file, int line);
    virtual void UpdateShowAsserts(bool showAsserts);

    bool GetShowAsserts() const { return m_bShowAsserts; }
    void SetShowAsserts(bool showAsserts);

private:
    bool m_bShowAsserts = false;
};

} // namespace BSS::ERR
