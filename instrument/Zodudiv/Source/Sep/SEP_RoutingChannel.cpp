/*
 * Connects one local channel to one peer channel. An incoming frame enters at
 * handleIncomingMessage, which refuses it unless both addresses fit, then hands events and
 * commands to the callbacks registered for their message id, and replies to the command that waits
 * for them. An outgoing command enters the pending list under the mutex before its frame is
 * committed, so that the reply can be matched by message id. The router has to be set before a
 * channel with an id can state its own address or look up a default coder.
 */
#include "Sep/SEP_RoutingChannel.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "MAL_TSK_Mutex.h"

namespace SEP {

namespace {
const char* const c_szSource = "Zodudiv/Source/Sep/SEP_RoutingChannel";

// Serialises a const request: the visitor only reads from it when writing.
bool writeObject(const MAL::UTI::SerializableI& object, MAL::UTI::SerializerI& into)
{
    return const_cast<MAL::UTI::SerializableI&>(object).serialize(into);
}
} // namespace

// Two forms are accepted: a routed channel with a valid id and a complete destination, such as id
// 2 with destination (3, 4), and a plain one with neither. A valid id without a valid destination,
// or the reverse, asserts.
RoutingChannelC::RoutingChannelC(unsigned char id, const AddressC& destination)
    : m_ucId(id), m_oDestination(destination)
{
    const bool routed = id != INVALID_CHANNEL_ID && destination.isValid() &&
                        destination.getNodeId() != INVALID_NODE_ID &&
                        destination.getChannelId() != INVALID_CHANNEL_ID;
    const bool plain = id == INVALID_CHANNEL_ID && !destination.isValid();
    if (!routed && !plain) {
        SYS_Assert(
            "(id != INVALID_CHANNEL_ID && destinationAddress.isValid() && destinationAddress.getNodeId() != "
            "INVALID_NODE_ID && destinationAddress.getChannelId() != INVALID_CHANNEL_ID) || (id == "
            "INVALID_CHANNEL_ID && !destinationAddress.isValid())",
            0, 0, c_szSource, 43);
    }
}

void RoutingChannelC::setRouter(RouterI& router)
{
    // The first router stays: setting the same one again does nothing, and a different one asserts
    // without replacing it.
    if (m_poRouter == nullptr) {
        m_poRouter = &router;
    } else if (m_poRouter != &router) {
        SYS_Assert("m_router == &router", 0, 0, c_szSource, 448);
    }
}

AddressC RoutingChannelC::getSourceAddress() const
{
    // Without an id or a router the result is the default address. Frames that carry no addresses
    // decode to the same value, which is how a plain channel accepts them in
    // handleIncomingMessage.
    if (m_ucId != INVALID_CHANNEL_ID && m_poRouter != nullptr) {
        return AddressC(m_poRouter->getNodeId(), m_ucId);
    }
    return AddressC();
}

DataCoderI* RoutingChannelC::getDefaultDataCoder()
{
    // The coder depends on the peer's node, so only the router can choose it; callers get null
    // while no router is set.
    if (m_poRouter == nullptr) {
        SYS_Assert("m_router", 0, 0, c_szSource, 406);
        return nullptr;
    }
    return m_poRouter->getDefaultDataCoder(m_oDestination.getNodeId());
}

bool RoutingChannelC::handleIncomingMessage(ReadLockC& lock, DataCoderI& coder, eMsgType type,
                                            unsigned short messageId, const AddressC& source,
                                            const AddressC& destination)
{
    // With node 1, id 2 and peer (3, 4), only frames from (3, 4) to (1, 2) pass.
    if (destination != getSourceAddress() || source != m_oDestination) {
        return false;
    }
    switch (type) {
    case MSG_TYPE_EVENT: {
        ReceivedEventC event(messageId);
        event.setReadLock(lock);
        handleReceivedEvent(event);
        // True means that the event was addressed to this channel, even when no callback took it.
        return true;
    }
    case MSG_TYPE_REPLY:
        return handleReceivedReply(messageId, lock);
    case MSG_TYPE_COMMAND: {
        ReceivedCommandC command(messageId, *this, coder);
        command.setReadLock(lock);
        handleReceivedCommand(command);
        return true;
    }
    default:
        return false;
    }
}

bool RoutingChannelC::handleReceivedReply(unsigned short messageId, ReadLockC& lock)
{
    return notifyAndRemoveCommand(messageId, lock);
}

void RoutingChannelC::insertCommand(CommandC& command)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    m_oPending.add(command);
}

void RoutingChannelC::removeCommand(CommandC& command)
{
    // Blocks while notifyAndRemoveCommand is filling a reply, so a command cannot be unlinked
    // halfway through that.
    MAL::TSK::MutexGuardC guard(m_oMutex);
    m_oPending.remove(command);
}

CommandC* RoutingChannelC::searchCommand(unsigned short messageId)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    return findPendingLocked(messageId);
}

CommandC* RoutingChannelC::findPendingLocked(unsigned short messageId)
{
    // Linear search from the head; the first match wins. The cast holds because the two places
    // that add nodes, insertCommand and sendCommandWithoutWaiting, add CommandC objects.
    for (MAL::UTI::SingleLinkedNodeC* n = m_oPending.getHead(); n != nullptr;
         n = MAL::UTI::SingleLinkedListC::next(*n)) {
        CommandC* command = static_cast<CommandC*>(n);
        if (command->getMessageId() == messageId) {
            return command;
        }
    }
    return nullptr;
}

bool RoutingChannelC::notifyAndRemoveCommand(unsigned short messageId, ReadLockC& lock)
{
    // Held from the search to the notification, so that the command found stays linked until its
    // reply is complete.
    MAL::TSK::MutexGuardC guard(m_oMutex);
    CommandC* command = findPendingLocked(messageId);
    if (command == nullptr) {
        return false;
    }
    // The reply leaves the link's receive buffer at once: a late reader must not stall the link.
    command->getReply().copyFrom(lock);
    // Unlinked before the wake-up: once notified, the sender may destroy the command, and the list
    // must not keep a node that is gone.
    m_oPending.remove(*command);
    command->notifyReply();
    return true;
}

int RoutingChannelC::sendCommandWithoutWaiting(CommandC& command, MAL::UTI::RingBufferWriteLockC& lock)
{
    {
        // One take of the lock for the look-up and the insertion.
        MAL::TSK::MutexGuardC guard(m_oMutex);
        // Replies are matched by message id alone, so two pending commands with one id could not
        // be told apart. While a command 42 waits, another 42 gets RC_DUPLICATE and is neither
        // listed nor committed here.
        if (findPendingLocked(command.getMessageId()) != nullptr) {
            return RC_DUPLICATE;
        }
        // Listed before the commit, since the reply may arrive before endWriting returns and would
        // otherwise find no command.
        m_oPending.add(command);
    }
    // Committed without the lock: a link may send the frame at once and its reply wake the thread that
    // takes this lock to hand the reply over; holding it would make that thread sleep on it once more.
    return lock.endWriting() ? RC_OK : RC_FAILED;
}

bool RoutingChannelC::handleReceivedCommand(ReceivedCommandC& command)
{
    // The callback of the exact id goes before the default one. A callback only has to fill the
    // reply: it is sent here once the callback returns, even when no field was written.
    const auto found = m_oCommandCallbacks.find(command.getMessageId());
    if (found != m_oCommandCallbacks.end()) {
        found->second(command); // an empty callable throws: fail-fast on the channel's task
        command.getReply().send();
        return true;
    }
    if (m_oDefaultCommandCallback.executeCallback(command)) {
        command.getReply().send();
        return true;
    }
    return false;
}

bool RoutingChannelC::handleReceivedEvent(ReceivedEventC& event)
{
    // Same order as for commands, the callback of the id and then the default one, but nothing is
    // sent back.
    const auto found = m_oEventCallbacks.find(event.getMessageId());
    if (found != m_oEventCallbacks.end()) {
        found->second(event);
        return true;
    }
    return m_oDefaultEventCallback.executeCallback(event);
}

void RoutingChannelC::addEventCallback(EventCallbackC& callback)
{
    // One callback object can cover several ids; they all get the same callable.
    unsigned int count = 0;
    const unsigned short* ids = callback.getMessageIds(count);
    addEventCallback(ids, count, callback.getCallable());
}

void RoutingChannelC::setDefaultEventCallback(const DefaultEventCallbackC& callback)
{
    m_oDefaultEventCallback = callback;
}

void RoutingChannelC::addCommandCallback(CommandCallbackC& callback)
{
    unsigned int count = 0;
    const unsigned short* ids = callback.getMessageIds(count);
    addCommandCallback(ids, count, callback.getCallable());
}

void RoutingChannelC::setDefaultCommandCallback(const DefaultCommandCallbackC& callback)
{
    m_oDefaultCommandCallback = callback;
}

void RoutingChannelC::addEventCallback(unsigned short id, EventHandlerI* handler)
{
    // The address of the parameter is enough, because the array overload copies the id into the
    // map before it returns.
    addEventCallback(&id, 1, handler);
}

void RoutingChannelC::addEventCallback(unsigned short id, const EventCallableT& callable)
{
    addEventCallback(&id, 1, callable);
}

void RoutingChannelC::addEventCallback(const unsigned short* ids, unsigned int count, EventHandlerI* handler)
{
    // The wrapper turns the handler into a callable, so handlers and callables share one map and
    // one dispatch.
    addEventCallback(ids, count, DefaultEventCallbackC(handler).getCallable());
}

void RoutingChannelC::addEventCallback(const unsigned short* ids, unsigned int count,
                                       const EventCallableT& callable)
{
    // A null array registers nothing. The assignment replaces an earlier callable of the same id:
    // after {5, 9} and then {9}, id 5 keeps the first callable and id 9 has the second.
    for (unsigned int i = 0; ids != nullptr && i < count; ++i) {
        m_oEventCallbacks[ids[i]] = callable;
    }
}

void RoutingChannelC::addCommandCallback(unsigned short id, CommandHandlerI* handler)
{
    addCommandCallback(&id, 1, handler);
}

void RoutingChannelC::addCommandCallback(unsigned short id, const CommandCallableT& callable)
{
    addCommandCallback(&id, 1, callable);
}

void RoutingChannelC::addCommandCallback(const unsigned short* ids, unsigned int count,
                                         CommandHandlerI* handler)
{
    addCommandCallback(ids, count, DefaultCommandCallbackC(handler).getCallable());
}

void RoutingChannelC::addCommandCallback(const unsigned short* ids, unsigned int count,
                                         const CommandCallableT& callable)
{
    // As for events, a null array registers nothing and the last registration of an id wins.
    for (unsigned int i = 0; ids != nullptr && i < count; ++i) {
        m_oCommandCallbacks[ids[i]] = callable;
    }
}

bool RoutingChannelC::sendCommand(unsigned short id, const MAL::UTI::SerializableI* request,
                                  MAL::UTI::SerializableI* reply, DataCoderI* coder)
{
    CommandC command(id, *this, coder);
    if (request != nullptr && !writeObject(*request, command)) {
        return false;
    }
    if (command.sendAndWait(1000) != SepOk) {
        return false;
    }
    // Without a reply object the arrival of the reply is success enough; otherwise its fields have
    // to be read as well.
    return reply == nullptr || command.getReply().readAll(*reply);
}

bool RoutingChannelC::sendEvent(unsigned short id, const MAL::UTI::SerializableI* data, DataCoderI* coder)
{
    EventC event(id, *this, coder);
    // Null data still sends a frame, one without fields. When serialising fails, the return
    // destroys the event, and its destructor rolls back what was already written.
    if (data != nullptr && !writeObject(*data, event)) {
        return false;
    }
    return event.send() == 0;
}

} // namespace SEP
