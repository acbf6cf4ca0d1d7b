/*
 * Routes the frames of one node. A link's notification either handles its frames on the spot or
 * queues a job on the command task, and the handling then empties that link's receive buffer frame
 * by frame. The link's coders try each preamble in turn, after which the frame is dropped, copied
 * to another link's transmit buffer or given to a local channel. The mutex covers registration and
 * lookup but not the handling itself, so registered handlers and channels must stay alive while
 * frames can arrive.
 */
#include "Sep/SEP_Router.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "MAL_TSK_Mutex.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"

#include <algorithm>

namespace SEP {

namespace {
const char* const c_szSource = "Zodudiv/Source/Sep/SEP_Router";
}

RouterC::RouterC(unsigned char nodeId, RoutingTableEntryC* table, unsigned int tableSize,
                 MAL::TSK::CommandTaskI* task)
    : m_ucNodeId(nodeId), m_poTask(task)
{
    // Routes need a node id of their own: without one the table is reported and none of it is
    // registered.
    if (nodeId == INVALID_NODE_ID && tableSize != 0) {
        SYS_Assert("m_nodeId != INVALID_NODE_ID || routingTableSize == 0", 0, 0, c_szSource, 48);
    }
    if (table != nullptr && nodeId != INVALID_NODE_ID) {
        for (unsigned int i = 0; i < tableSize; ++i) {
            registerRoutingTableEntry(table[i]);
        }
    }
}

RouterC::~RouterC()
{
    m_poDefaultHandler = nullptr;
    m_poDefaultChannel = nullptr;
    m_poTask = nullptr;
}

void RouterC::execute(const MAL::TSK::CallbackC& callback, unsigned short messageId, unsigned int value,
                      void* pointer)
{
    if (callback.getInheritanceLevel() != MAL::TSK::COMMAND_INHERITANCE_LEVEL) {
        SYS_Assert("Param0.uiInheritanceLevel == COMMAND_INHERITANCE_LEVEL", 0, 0, c_szSource, 30);
        return;
    }
    callback.executeMember(*this, messageId, value, pointer);
}

DataCoderI* RouterC::getDefaultDataCoder(unsigned char nodeId)
{
    ConnectionHandlerC* handler = getConnectionHandler(nodeId);
    return handler == nullptr ? nullptr : handler->getDefaultDataCoder();
}

void RouterC::registerRoutingTableEntry(RoutingTableEntryC& entry)
{
    if (m_ucNodeId == INVALID_NODE_ID || entry.getNodeId() == INVALID_NODE_ID) {
        SYS_Assert("false", 0, 0, c_szSource, 284);
        return;
    }
    MAL::TSK::MutexGuardC guard(m_oMutex);
    // The list links the caller's own entry, which cannot be copied, so the entry must outlive its
    // use by the router.
    m_oRoutingTable.add(entry);
    entry.getConnectionHandler()->setRouter(*this);
}

void RouterC::registerChannel(RoutingChannelI& channel)
{
    if (m_ucNodeId == INVALID_NODE_ID || channel.getId() == INVALID_CHANNEL_ID) {
        SYS_Assert("false", 0, 0, c_szSource, 246);
        return;
    }
    MAL::TSK::MutexGuardC guard(m_oMutex);
    m_oChannels.add(channel);
    channel.setRouter(*this);
}

void RouterC::setDefaultChannel(RoutingChannelI& channel)
{
    // The default channel is the one without an id, since getChannel returns it for
    // INVALID_CHANNEL_ID. One with an id belongs in registerChannel.
    if (channel.getId() != INVALID_CHANNEL_ID) {
        SYS_Assert("false", 0, 0, c_szSource, 256);
        return;
    }
    MAL::TSK::MutexGuardC guard(m_oMutex);
    if (m_poDefaultChannel == nullptr) {
        m_poDefaultChannel = &channel;
        channel.setRouter(*this);
    } else if (m_poDefaultChannel != &channel) {
        SYS_Assert("m_defaultChannel == &channel", 0, 0, c_szSource, 268);
    }
}

void RouterC::setDefaultConnectionHandler(ConnectionHandlerC& handler)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    if (m_poDefaultHandler == nullptr) {
        m_poDefaultHandler = &handler;
        handler.setRouter(*this);
    } else if (m_poDefaultHandler != &handler) {
        SYS_Assert("m_defaultConnectionHandler == &connectionHandler", 0, 0, c_szSource, 300);
    }
}

ConnectionHandlerC* RouterC::getConnectionHandler(unsigned char nodeId)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    // INVALID_NODE_ID asks for the default link and never reaches the table.
    if (nodeId == INVALID_NODE_ID) {
        return m_poDefaultHandler;
    }
    // Reported only: the search still runs, but registration refuses entries on such a router, so
    // it ends in null.
    if (m_ucNodeId == INVALID_NODE_ID) {
        SYS_Assert("m_nodeId != INVALID_NODE_ID || destinationNodeId == INVALID_NODE_ID", 0, 0, c_szSource,
                   178);
    }
    for (MAL::UTI::SingleLinkedNodeC* n = m_oRoutingTable.getHead(); n != nullptr;
         n = MAL::UTI::SingleLinkedListC::next(*n)) {
        RoutingTableEntryC* entry = static_cast<RoutingTableEntryC*>(n);
        if (entry->getNodeId() == nodeId) {
            return entry->getConnectionHandler();
        }
    }
    return nullptr;
}

RoutingChannelI* RouterC::getChannel(unsigned char channelId)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    if (channelId == INVALID_CHANNEL_ID) {
        return m_poDefaultChannel;
    }
    if (m_ucNodeId == INVALID_NODE_ID) {
        SYS_Assert("m_nodeId != INVALID_NODE_ID || channelId == INVALID_CHANNEL_ID", 0, 0, c_szSource, 208);
    }
    for (MAL::UTI::SingleLinkedNodeC* n = m_oChannels.getHead(); n != nullptr;
         n = MAL::UTI::SingleLinkedListC::next(*n)) {
        RoutingChannelI* channel = static_cast<RoutingChannelI*>(n);
        if (channel->getId() == channelId) {
            return channel;
        }
    }
    return nullptr;
}

void RouterC::onNewDataAvailable(DataCoderI& coders)
{
    // Without a task the frames are handled on the notifying thread, before this call returns.
    if (m_poTask == nullptr) {
        handleIncomingMessage(0, 0, &coders);
        return;
    }
    // One queued job handles every waiting frame of its link, so further wake-ups of that link need no job
    // of their own; the job only reads its own link's receive buffer, hence one mark per link.
    std::atomic<bool>& queued = coders.handlingJobQueued();
    // exchange sets the mark and returns its old value in one step, so of two threads arriving
    // together only one queues a job.
    if (queued.exchange(true)) {
        return;
    }
    const int rc =
        m_poTask->requestExecution(MAL::TSK::CallbackC(this, &RouterC::handleIncomingMessage), 0, 0, &coders);
    if (rc != RC_OK) {
        SYS_Assert("m_cmdTask->requestExecution(( SEP::RouterC::methodToCallbackPtr( "
                   "&SEP::RouterC::handleIncomingMessage, this ) ), 0, 0, &dataCoders) == RC_OK",
                   0, 0, c_szSource, 95);
        // No job will run to clear the mark, and left set it would block every later wake-up of
        // this link.
        queued.store(false);
    }
}

void RouterC::handleIncomingMessage(unsigned short, unsigned int, void* coders)
{
    if (coders == nullptr) {
        SYS_Assert("dataCoders", 0, 0, c_szSource, 110);
        return;
    }
    DataCoderI& chain = *static_cast<DataCoderI*>(coders);
    // Cleared before the buffer is emptied, not after: a frame that arrives once the loop has seen
    // an empty buffer then finds the mark free and queues a new job. Cleared last, the mark could
    // swallow that wake-up and leave the frame waiting.
    chain.handlingJobQueued().store(false);
    for (;;) {
        // A new guard for each pass: its end releases the frame, also where handleOne returns
        // early, and the next pass sees the following one. Length 0 means that no frame is
        // waiting.
        ReadLockC lock(chain.getReadBuffer());
        if (lock.getMessageLength() == 0) {
            return;
        }
        handleOne(lock, chain);
    }
}

void RouterC::handleOne(ReadLockC& lock, DataCoderI& chain)
{
    MAL::UTI::RingBufferC& in = chain.getReadBuffer();
    eMsgType type = MSG_TYPE_COMMAND;
    unsigned short id = 0;
    AddressC source, destination;
    DataCoderI* reader = nullptr;
    for (DataCoderI* coder = &chain; coder != nullptr; coder = coder->getNextCoder()) {
        if (coder->readPreamble(type, id, source, destination)) {
            reader = coder;
            break;
        }
        // A coder that fails may have moved the cursor and filled in part of the addresses, so the
        // next one starts again from the first byte with empty addresses.
        in.restartReading(0);
        source = AddressC();
        destination = AddressC();
    }
    // No coder of this link understands the frame, so it is dropped.
    if (reader == nullptr) {
        return;
    }
    if (destination.isValid() && destination.getNodeId() == INVALID_NODE_ID) {
        return;
    }
    // A frame for another node. On node 2, a frame for node 5 goes to the link registered for 5;
    // with no such route it is dropped.
    if (destination.isValid() && destination.getNodeId() != m_ucNodeId) {
        if (ConnectionHandlerC* handler = getConnectionHandler(destination.getNodeId())) {
            if (DataCoderI* out = handler->getDefaultDataCoder()) {
                // The bytes go out as they came, preamble included, without being decoded and
                // encoded again.
                copyRingBufferContent(in, out->getWriteBuffer());
            }
        }
        return;
    }
    RoutingChannelI* channel = getChannel(destination.getChannelId());
    if (channel == nullptr) {
        return;
    }
    // With fields left to read, the channel gets the guard with the coder that knew the preamble.
    // An empty frame is released at once, so the link's buffer is free while the channel works,
    // and reads through the guard return false.
    if (in.getRemainingDataSize() > 0) {
        lock.setCoder(reader);
    } else {
        lock.endReading();
    }
    channel->handleIncomingMessage(lock, *reader, type, id, source, destination);
}

bool RouterC::copyRingBufferContent(MAL::UTI::RingBufferC& source, MAL::UTI::RingBufferC& destination)
{
    // The preamble has already been read, so the rewind is needed to copy the frame from its first
    // byte; it also gives the full length.
    const unsigned int length = source.restartReading(0);
    MAL::UTI::RingBufferWriteLockC guard(destination);
    if (!guard.isStarted()) {
        return false;
    }
    unsigned char chunk[32];
    for (unsigned int done = 0; done < length;) {
        // Copies through a small stack buffer: a frame of 70 bytes goes in steps of 32, 32 and 6.
        const unsigned int step = std::min<unsigned int>(sizeof chunk, length - done);
        if (!source.read(chunk, step, true)) {
            SYS_Assert("false", 0, 0, c_szSource, 323);
            destination.rollBack(); // no partial copy goes out
            return false;
        }
        if (!destination.write(chunk, step)) {
            return false;
        }
        done += step;
    }
    if (source.getRemainingDataSize() != 0) {
        SYS_Assert("srcBuffer.getRemainingDataSize() == 0", 0, 0, c_szSource, 337);
    }
    // The copy counts as made only if this commit succeeds.
    return guard.endWriting();
}

} // namespace SEP
