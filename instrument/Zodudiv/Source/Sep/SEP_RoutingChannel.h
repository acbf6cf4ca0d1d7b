/*
 * Declares the channel where two interfaces meet: received frames come in through the routing
 * side, while callbacks are registered and messages sent through the channel side. Both sides
 * share the list of pending commands, which a sender fills and which a matching reply or
 * removeCommand empties again. The router is held by plain pointer, so it has to outlive its use
 * by the channel.
 */
#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_TimedMutex.h"
#include "Sep/SEP_ChannelI.h"
#include "Sep/SEP_Command.h"
#include "Sep/SEP_Router.h"

#include <map>

namespace SEP {

// A local endpoint with its peer's address: dispatches commands and events to callbacks and replies to the
// commands waiting for them.
class RoutingChannelC : public ChannelI, public RoutingChannelI
{
public:
    RoutingChannelC(unsigned char id, const AddressC& destination);
    ~RoutingChannelC() override = default;

    // Routing side.
    unsigned char getId() const override { return m_ucId; }
    void setRouter(RouterI& router) override;
    bool handleIncomingMessage(ReadLockC& lock, DataCoderI& coder, eMsgType type, unsigned short messageId,
                               const AddressC& source, const AddressC& destination) override;
    // False when no pending command has that id.
    bool handleReceivedReply(unsigned short messageId, ReadLockC& lock);
    void insertCommand(CommandC& command);
    CommandC* searchCommand(unsigned short messageId);
    // Copies the reply into the command, unlinks it and wakes its sender, all under one take of
    // m_oMutex.
    bool notifyAndRemoveCommand(unsigned short messageId, ReadLockC& lock);
    bool handleReceivedCommand(ReceivedCommandC& command);
    bool handleReceivedEvent(ReceivedEventC& event);

    // Channel side.
    void addEventCallback(EventCallbackC& callback) override;
    void setDefaultEventCallback(const DefaultEventCallbackC& callback) override;
    void addCommandCallback(CommandCallbackC& callback) override;
    void setDefaultCommandCallback(const DefaultCommandCallbackC& callback) override;
    void addEventCallback(unsigned short id, EventHandlerI* handler) override;
    void addEventCallback(unsigned short id, const EventCallableT& callable) override;
    void addEventCallback(const unsigned short* ids, unsigned int count, EventHandlerI* handler) override;
    void addEventCallback(const unsigned short* ids, unsigned int count,
                          const EventCallableT& callable) override;
    void addCommandCallback(unsigned short id, CommandHandlerI* handler) override;
    void addCommandCallback(unsigned short id, const CommandCallableT& callable) override;
    void addCommandCallback(const unsigned short* ids, unsigned int count, CommandHandlerI* handler) override;
    void addCommandCallback(const unsigned short* ids, unsigned int count,
                            const CommandCallableT& callable) override;
    // Both request and reply may be null; true then only means that the reply arrived.
    bool sendCommand(unsigned short id, const MAL::UTI::SerializableI* request,
                     MAL::UTI::SerializableI* reply, DataCoderI* coder) override;
    bool sendEvent(unsigned short id, const MAL::UTI::SerializableI* data, DataCoderI* coder) override;
    DataCoderI* getDefaultDataCoder() override;
    AddressC getSourceAddress() const override;
    AddressC getDestinationAddress() const override { return m_oDestination; }
    void removeCommand(CommandC& command) override;
    // RC_DUPLICATE when that id is already pending, RC_FAILED when the frame cannot be committed,
    // otherwise RC_OK.
    int sendCommandWithoutWaiting(CommandC& command, MAL::UTI::RingBufferWriteLockC& lock) override;

private:
    // The pending command of that id; the caller holds m_oMutex.
    CommandC* findPendingLocked(unsigned short messageId);

    // One callable per message id, tried before the default callback.
    std::map<unsigned short, EventCallableT> m_oEventCallbacks;
    std::map<unsigned short, CommandCallableT> m_oCommandCallbacks;
    DefaultEventCallbackC m_oDefaultEventCallback;
    DefaultCommandCallbackC m_oDefaultCommandCallback;
    // Guards m_oPending; a search and the change that depends on it need a single take.
    MAL::TSK::MutexC m_oMutex;
    // Links the commands themselves without owning them, so a command must not be destroyed while
    // it is listed.
    MAL::UTI::SingleLinkedListC m_oPending;
    // Not owned; null until setRouter.
    RouterI* m_poRouter = nullptr;
    unsigned char m_ucId;
    AddressC m_oDestination;
};

} // namespace SEP
