/*
 * Declares the contract between SEP programs and an endpoint, with no code or state of its own.
 * Incoming traffic reaches a program through callbacks bound to message ids, given as a callback
 * object, a handler or a callable, with a default callback beside them for events and for
 * commands. Outgoing traffic goes through the send methods. The last two methods serve CommandC,
 * which sends itself through its channel and takes itself off again when it is destroyed.
 */
#pragma once

#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "Mal/Mal_Uti/MAL_UTI_Serializer.h"
#include "Sep/SEP_Callbacks.h"
#include "Sep/SEP_DataCoder.h"

namespace SEP {

class CommandC;

using EventCallableT = boost::function<void(ReceivedEventC&)>;
using CommandCallableT = boost::function<void(ReceivedCommandC&)>;

// What programs use of a SEP endpoint: callbacks, commands and events.
class ChannelI
{
public:
    virtual ~ChannelI() = default;

    virtual void addEventCallback(EventCallbackC& callback) = 0;
    virtual void setDefaultEventCallback(const DefaultEventCallbackC& callback) = 0;
    virtual void addCommandCallback(CommandCallbackC& callback) = 0;
    virtual void setDefaultCommandCallback(const DefaultCommandCallbackC& callback) = 0;
    virtual void addEventCallback(unsigned short id, EventHandlerI* handler) = 0;
    virtual void addEventCallback(unsigned short id, const EventCallableT& callable) = 0;
    // The array forms bind one handler or callable to count ids, read from ids.
    virtual void addEventCallback(const unsigned short* ids, unsigned int count, EventHandlerI* handler) = 0;
    virtual void addEventCallback(const unsigned short* ids, unsigned int count,
                                  const EventCallableT& callable) = 0;
    virtual void addCommandCallback(unsigned short id, CommandHandlerI* handler) = 0;
    virtual void addCommandCallback(unsigned short id, const CommandCallableT& callable) = 0;
    virtual void addCommandCallback(const unsigned short* ids, unsigned int count,
                                    CommandHandlerI* handler) = 0;
    virtual void addCommandCallback(const unsigned short* ids, unsigned int count,
                                    const CommandCallableT& callable) = 0;
    // Waits up to 1000 ms for the reply.
    virtual bool sendCommand(unsigned short id, const MAL::UTI::SerializableI* request,
                             MAL::UTI::SerializableI* reply, DataCoderI* coder) = 0;
    virtual bool sendEvent(unsigned short id, const MAL::UTI::SerializableI* data, DataCoderI* coder) = 0;
    virtual DataCoderI* getDefaultDataCoder() = 0;
    virtual AddressC getSourceAddress() const = 0;
    virtual AddressC getDestinationAddress() const = 0;
    // The destructor of CommandC calls this whether or not the command was sent, so an
    // implementation must accept one that is not pending.
    virtual void removeCommand(CommandC& command) = 0;
    // The lock is the command's own write lock, holding the finalised frame. On any result but
    // RC_OK the command abandons that frame.
    virtual int sendCommandWithoutWaiting(CommandC& command, MAL::UTI::RingBufferWriteLockC& lock) = 0;
};

} // namespace SEP
