#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_CommandTaskMessage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace BSS::TSK {

// The bounded two-priority FIFO of a command task, for any number of posters and one taker.
//
// A message is queued as a record of only the fields it sets, in consecutive cache lines of a block:
// a plain function fills one line, where the whole message would fill three, and every line is one
// more transfer between a poster's core and the taker's. A post claims its record under a lock that
// shares one cache line with everything else a post writes (the count, the request ids, the tail), and
// fills the record after releasing it; the taker needs no lock. A block the taker has emptied goes back
// to the posters, so the queue allocates only while it grows to its deepest level. A plain function is
// moved into its record and can run there, so that no message is built, copied or destroyed for it.
class MessageQueueC
{
public:
    class RecordC;
    // The fields a message sets and the cells they take, worked out before the lock.
    struct ShapeT
    {
        std::uint8_t fields;
        std::uint8_t cells;
    };

    explicit MessageQueueC(int maxCount);
    // Messages still queued are freed without being run.
    ~MessageQueueC();
    MessageQueueC(const MessageQueueC&) = delete;
    MessageQueueC& operator=(const MessageQueueC&) = delete;

    // Any thread: the next request id, 1 first. Counted under the post lock, which a post of a function
    // takes anyway.
    int allocateRequestId()
    {
        std::lock_guard<std::mutex> lock(m_oPostLock);
        return ++m_iLastRequestId;
    }
    // Any thread: messages claimed and not yet taken.
    int size() const
    {
        return static_cast<int>(m_uPostedCount.load(std::memory_order_acquire) -
                                m_uTakenCount.load(std::memory_order_acquire));
    }

    static ShapeT shapeOf(const CommandTaskMessageC& msg);
    // Posters: the next record of that priority in posting order; null when maxCount messages are queued.
    RecordC* claim(ShapeT shape, bool highPriority);
    // Posters, any number at once: copies msg, the one the record was claimed for, into it and hands
    // the record to the taker.
    static void fill(RecordC* record, ShapeT shape, const CommandTaskMessageC& msg);
    // Posters: queues a message of only fn with the next request id, moving fn into its record (no
    // message is built, copied or destroyed); false, with fn untouched and the id used up, when
    // maxCount messages are queued.
    bool post(boost::function<void()>&& fn, bool highPriority);

    // The taker: whether a message is ready to take.
    bool hasMessage() const;
    // The taker: moves the oldest ready message into `into`, high priority first; false when none is.
    bool take(CommandTaskMessageC& into);
    enum TakeT { TAKE_NONE, TAKE_RAN, TAKE_MESSAGE };
    // The taker: as take, but a message of only a function (when runFunctions) runs in its record,
    // counted as taken before it runs, and leaves `into` as it was.
    TakeT takeOrRun(CommandTaskMessageC& into, bool runFunctions);

private:
    struct BlockC;
    // Where the taker reads one priority.
    struct HeadT
    {
        BlockC* block;
        int cell;
    };

    RecordC* claimLocked(ShapeT shape, bool highPriority);
    static BlockC* blockOf(unsigned char* tail);
    static bool ready(const HeadT& head);
    unsigned char* nextBlock(unsigned char* tail);
    BlockC* spareBlock();
    void giveBack(BlockC* block);
    // The taker: the filled record at the head, past any block end; null when there is none yet.
    RecordC* headRecord(HeadT& head);
    TakeT takeFrom(HeadT& head, CommandTaskMessageC& into, bool runFunctions);
    static void freeCells(HeadT& head, int first, int cells);
    void countTaken();

    // What every post writes, on one cache line.
    alignas(64) std::mutex m_oPostLock;
    std::atomic<unsigned> m_uPostedCount;
    // The taken count as a post under the lock last read it.
    unsigned m_uTakenSeen;
    int m_iLastRequestId;
    // The next free cell of the low priority; the one of the high priority is written more rarely.
    unsigned char* m_pLowTail;
    // What posts write now and then.
    alignas(64) unsigned char* m_pHighTail;
    BlockC* m_pSpare;
    const int m_iMaxCount;
    std::vector<std::unique_ptr<BlockC>> m_oBlocks;
    // Blocks the taker has emptied, not yet picked up by a poster.
    alignas(64) std::atomic<BlockC*> m_pReturned;
    // The taker's side; its counter is a plain store, so taking a message does not wait for the
    // posters' line.
    alignas(64) std::atomic<unsigned> m_uTakenCount;
    HeadT m_oHighHead;
    HeadT m_oLowHead;
};

} // namespace BSS::TSK
