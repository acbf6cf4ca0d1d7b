/*
 * Binds a function and later calls it with a message id, a value and an optional pointer. Member
 * functions of different classes are stored as members of CommandC, which lets one plain type hold
 * them all. The target's virtual execute stands between the callback and its function, so a class
 * can decide which callbacks it runs.
 */
#pragma once

namespace MAL::TSK {

// CommandC and CallbackC refer to each other, so one must be announced first.
class CallbackC;

constexpr unsigned char COMMAND_INHERITANCE_LEVEL = 0;

// An object on which member callbacks run.
class CommandC
{
public:
    virtual void execute(const CallbackC& callback, unsigned short messageId, unsigned int value,
                         void* pointer);
    virtual ~CommandC() = default;
};

// One of a free function or a member function of a CommandC, with (message id, value[, pointer]).
class CallbackC
{
public:
    using FreeFunctionT = void (*)(unsigned short, unsigned int);
    using FreePointerFunctionT = void (*)(unsigned short, unsigned int, void*);
    using MemberFunctionT = void (CommandC::*)(unsigned short, unsigned int);
    using MemberPointerFunctionT = void (CommandC::*)(unsigned short, unsigned int, void*);

    CallbackC() = default;
    explicit CallbackC(FreeFunctionT fn) : m_pfFunction(fn) {}
    explicit CallbackC(FreePointerFunctionT fn) : m_pfPointerFunction(fn) {}
    // The cast compiles when T derives from CommandC without virtual inheritance. T is deduced
    // from both arguments, so they must name the same class.
    template <typename T>
    CallbackC(T* target, void (T::*fn)(unsigned short, unsigned int),
              unsigned char level = COMMAND_INHERITANCE_LEVEL)
        : m_pmMember(static_cast<MemberFunctionT>(fn)), m_ucInheritanceLevel(level), m_poTarget(target)
    {
    }
    template <typename T>
    CallbackC(T* target, void (T::*fn)(unsigned short, unsigned int, void*),
              unsigned char level = COMMAND_INHERITANCE_LEVEL)
        : m_pmMemberPointer(static_cast<MemberPointerFunctionT>(fn)), m_ucInheritanceLevel(level),
          m_poTarget(target)
    {
    }

    void execute(unsigned short messageId, unsigned int value, void* pointer) const;
    // Runs the bound member function on target; CommandC::execute calls it.
    void executeMember(CommandC& target, unsigned short messageId, unsigned int value, void* pointer) const;

    // Looks at the function pointers, not at the target.
    bool isSet() const;
    unsigned char getInheritanceLevel() const { return m_ucInheritanceLevel; }
    CommandC* getTarget() const { return m_poTarget; }

private:
    FreeFunctionT m_pfFunction = nullptr;
    FreePointerFunctionT m_pfPointerFunction = nullptr;
    MemberFunctionT m_pmMember = nullptr;
    MemberPointerFunctionT m_pmMemberPointer = nullptr;
    // Compared in CommandC::execute before the member function runs.
    unsigned char m_ucInheritanceLevel = COMMAND_INHERITANCE_LEVEL;
    // Not owned; it must still exist when the callback runs.
    CommandC* m_poTarget = nullptr;
};

// A callback with its three arguments, ready to run.
class CommandTaskMsgC
{
public:
    CommandTaskMsgC() = default;
    CommandTaskMsgC(const CallbackC& callback, unsigned short messageId, unsigned int value, void* pointer)
        : m_oCallback(callback), m_usMessageId(messageId), m_uiValue(value), m_pPointer(pointer)
    {
    }
    void execute() const { m_oCallback.execute(m_usMessageId, m_uiValue, m_pPointer); }

private:
    // A copy, so the caller's callback may go away before execution.
    CallbackC m_oCallback;
    unsigned short m_usMessageId = 0;
    unsigned int m_uiValue = 0;
    // Passed on as it is; what it points to must live until execute.
    void* m_pPointer = nullptr;
};

} // namespace MAL::TSK
