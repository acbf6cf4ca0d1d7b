/*
 * Wraps the ways of reacting to a received event or command, a plain function, a handler object or
 * a boost callable, into one callable type. Two further classes add the message ids served and a
 * list node, so that such callbacks can be chained and picked by id.
 */
#pragma once

#include "Mal/Mal_Uti/MAL_UTI_SingleLinkedList.h"

#include <boost/function.hpp>

namespace SEP {

class ReceivedEventC;
class ReceivedCommandC;

class EventHandlerI
{
public:
    virtual ~EventHandlerI() = default;
    virtual void handleEvent(ReceivedEventC& event) = 0;
};

class CommandHandlerI
{
public:
    virtual ~CommandHandlerI() = default;
    virtual void handleCommand(ReceivedCommandC& command) = 0;
};

// One callable for a received message of type R; empty by default.
template <typename R, typename HandlerT, void (HandlerT::*Handle)(R&)> class DefaultCallbackT
{
public:
    using CallableT = boost::function<void(R&)>;

    DefaultCallbackT() = default;
    // A null function leaves the callable empty, so executeCallback reports false instead of
    // calling it.
    explicit DefaultCallbackT(void (*fn)(R&))
    {
        if (fn != nullptr) {
            m_oCallable = fn;
        }
    }
    // Only the pointer is kept, so the handler must outlive this callback and its copies. The call
    // goes through the member pointer and reaches the override in the derived handler.
    explicit DefaultCallbackT(HandlerT* handler)
    {
        if (handler != nullptr) {
            m_oCallable = [handler](R& message) { (handler->*Handle)(message); };
        }
    }
    explicit DefaultCallbackT(const CallableT& callable) : m_oCallable(callable) {}
    virtual ~DefaultCallbackT() = default;

    // False means that nothing was there to call; it says nothing about how the callable fared.
    bool executeCallback(R& message) const
    {
        if (m_oCallable.empty()) {
            return false;
        }
        m_oCallable(message);
        return true;
    }
    const CallableT& getCallable() const { return m_oCallable; }

private:
    CallableT m_oCallable;
};

using DefaultEventCallbackC = DefaultCallbackT<ReceivedEventC, EventHandlerI, &EventHandlerI::handleEvent>;
using DefaultCommandCallbackC =
    DefaultCallbackT<ReceivedCommandC, CommandHandlerI, &CommandHandlerI::handleCommand>;

// A callable that names the message ids it serves.
class EventCallbackC : public DefaultEventCallbackC, public MAL::UTI::SingleLinkedNodeC
{
public:
    using DefaultEventCallbackC::DefaultEventCallbackC;
    // Returns the ids as an array, with their number in count.
    virtual const unsigned short* getMessageIds(unsigned int& count) const = 0;
};

class CommandCallbackC : public DefaultCommandCallbackC, public MAL::UTI::SingleLinkedNodeC
{
public:
    using DefaultCommandCallbackC::DefaultCommandCallbackC;
    virtual const unsigned short* getMessageIds(unsigned int& count) const = 0;
};

} // namespace SEP
