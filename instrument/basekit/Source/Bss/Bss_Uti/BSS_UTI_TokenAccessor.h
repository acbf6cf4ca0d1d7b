#pragma once

namespace BSS::UTI {

// Supplies texts by application id and token index.
class TokenAccessorI
{
public:
    virtual const wchar_t* getToken(unsigned int appId, unsigned int tokenIdx);
};

// The one registered token provider; registered once at start, before any thread loads texts.
class TokenAccessorBridgeC
{
public:
    static void setTokenAccessor(TokenAccessorI* accessor) { m_poTokenAccessor = accessor; }
    static const wchar_t* getToken(unsigned int appId, unsigned int tokenIdx);

private:
    static TokenAccessorI* m_poTokenAccessor;
};

// Something that can make a copy of itself.
class CloneableI
{
public:
    virtual ~CloneableI() = default;
    virtual CloneableI* clone() const = 0;
};

} // namespace BSS::UTI
