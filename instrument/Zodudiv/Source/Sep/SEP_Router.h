#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_Callback.h"
#include "Mal/Mal_Tsk/MAL_TSK_CommandTask.h"
#include "Mal/Mal_Tsk/MAL_TSK_TimedMutex.h"
#include "Mal/Mal_Uti/MAL_UTI_SingleLinkedList.h"
#include "Mal/Mal_Uti/MAL_UTI_Uncopyable.h"
#include "Sep/SEP_ConnectionHandler.h"
#include "Sep/SEP_DataCoder.h"
#include "Sep/SEP_ReadLock.h"

namespace SEP {

class RouterC;

// A route: frames for this node go out over this link.
class RoutingTableEntryC : public MAL::UTI::SingleLinkedNodeC, private MAL::UTI::UncopyableC
{
public:
    RoutingTableEntryC(unsigned char nodeId, ConnectionHandlerC& handler)
        : m_ucNodeId(nodeId), m_poHandler(&handler)
    {
    }
    unsigned char getNodeId() const { return m_ucNodeId; }
    ConnectionHandlerC* getConnectionHandler() const { return m_poHandler; }

private:
    unsigned char m_ucNodeId;
    ConnectionHandlerC* m_poHandler;
};

class RouterI
{
public:
    virtual ~RouterI() = default;
    virtual unsigned char getNodeId() const = 0;
    virtual DataCoderI* getDefaultDataCoder(unsigned char nodeId) = 0;
};

// A local endpoint the router hands frames to.
class RoutingChannelI : public MAL::UTI::SingleLinkedNodeC, private MAL::UTI::UncopyableC
{
public:
    virtual unsigned char getId() const = 0;
    virtual void setRouter(RouterI& router) = 0;
    // True when the channel took the frame.
    virtual bool handleIncomingMessage(ReadLockC& lock, DataCoderI& coder, eMsgType type,
                                       unsigned short messageId, const AddressC& source,
                                       const AddressC& destination) = 0;
};

// The hub of one SEP node: reads every incoming frame, then drops, forwards or delivers it. With a command
// task all incoming handling runs there, with at most one handling job per link queued at a time.
class RouterC : public MAL::TSK::CommandC, public RouterI, private MAL::UTI::UncopyableC
{
public:
    RouterC(unsigned char nodeId, RoutingTableEntryC* table, unsigned int tableSize,
            MAL::TSK::CommandTaskI* task);
    ~RouterC() override;

    void execute(const MAL::TSK::CallbackC& callback, unsigned short messageId, unsigned int value,
                 void* pointer) override;

    unsigned char getNodeId() const override { return m_ucNodeId; }
    DataCoderI* getDefaultDataCoder(unsigned char nodeId) override;

    void registerRoutingTableEntry(RoutingTableEntryC& entry);
    void registerChannel(RoutingChannelI& channel);
    void setDefaultChannel(RoutingChannelI& channel);
    void setDefaultConnectionHandler(ConnectionHandlerC& handler);
    ConnectionHandlerC* getConnectionHandler(unsigned char nodeId);
    RoutingChannelI* getChannel(unsigned char channelId);

    void onNewDataAvailable(DataCoderI& coders);
    void handleIncomingMessage(unsigned short, unsigned int, void* coders);
    static bool copyRingBufferContent(MAL::UTI::RingBufferC& source, MAL::UTI::RingBufferC& destination);

private:
    void handleOne(ReadLockC& lock, DataCoderI& coders);

    unsigned char m_ucNodeId;
    MAL::UTI::SingleLinkedListC m_oRoutingTable;
    MAL::UTI::SingleLinkedListC m_oChannels;
    ConnectionHandlerC* m_poDefaultHandler = nullptr;
    RoutingChannelI* m_poDefaultChannel = nullptr;
    MAL::TSK::CommandTaskI* m_poTask;
    MAL::TSK::MutexC m_oMutex;
};

} // namespace SEP
