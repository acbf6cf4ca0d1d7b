#include "Bss/Bss_Tsk/BSS_TSK_MessageQueue.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace BSS::TSK {

namespace {

constexpr int c_iCellBytes = 64;
// A block is aligned to its size, so that a tail pointer names its block too.
constexpr int c_iBlockBytes = 4096;
// The first line of a block holds its links.
constexpr int c_iCellsPerBlock = c_iBlockBytes / c_iCellBytes - 1;

// The fields a record carries; the rest are at their defaults.
enum FieldBitsT : std::uint8_t {
    FIELD_FUNCTION = 1,
    FIELD_INTEGERS = 2,
    FIELD_PARAM = 4,
    FIELD_CLIENT = 8,
    FIELD_OBJECT = 16,
    FIELD_SMART = 32,
    FIELD_STUB = 64,
    // Not a message: the rest of the block is unused, the FIFO goes on in the next block.
    RECORD_BLOCK_END = 128,
};

} // namespace

class MessageQueueC::RecordC
{
public:
    std::atomic<bool> m_bFilled{false};
    std::uint8_t m_uFields = 0;
    std::uint8_t m_uCells = 0;
    std::int32_t m_iCmdReqId = 0;

    unsigned char* fields() { return reinterpret_cast<unsigned char*>(this) + sizeof(RecordC); }
    // The function, of a record that carries one: the first field.
    boost::function<void()>& function()
    {
        return *std::launder(reinterpret_cast<boost::function<void()>*>(fields()));
    }

    // A message that does nothing, in place of one whose copy failed: the taker waits for this record,
    // and an empty message would read as a stop message. It fits, as every record has room for a
    // function, and its small, plain callable is copied without allocating.
    void writeNothing(int id)
    {
        m_iCmdReqId = id;
        m_uFields = FIELD_FUNCTION;
        new (fields()) boost::function<void()>([] {});
        m_bFilled.store(true);
    }

    // Calls visit(present, offset, member) for every field of the message in record order, offset being
    // where the record keeps it (if present) from fields(); returns the bytes the present fields take.
    // The function comes first: a failed copy of it leaves nothing else built.
    template <typename Message, typename Visit>
    static std::size_t visitFields(std::uint8_t present, Message& msg, Visit&& visit)
    {
        std::size_t offset = 0;
        const auto field = [&](std::uint8_t bit, auto& member) {
            using T = std::remove_const_t<std::remove_reference_t<decltype(member)>>;
            const bool carried = (present & bit) != 0;
            if (carried) {
                offset = (offset + alignof(T) - 1) / alignof(T) * alignof(T);
            }
            visit(carried, offset, member);
            if (carried) {
                offset += sizeof(T);
            }
        };
        field(FIELD_FUNCTION, msg.m_oFunction);
        field(FIELD_INTEGERS, msg.m_iP1);
        field(FIELD_INTEGERS, msg.m_iP2);
        field(FIELD_PARAM, msg.m_oParam);
        field(FIELD_CLIENT, msg.pCmdClient);
        field(FIELD_OBJECT, msg.m_oMsg);
        field(FIELD_SMART, msg.m_oSmartClient);
        field(FIELD_STUB, msg.m_oPoolStub);
        return offset;
    }

    static std::uint8_t fieldsSetIn(const CommandTaskMessageC& msg)
    {
        std::uint8_t present = 0;
        if (!msg.m_oFunction.empty()) {
            present |= FIELD_FUNCTION;
        }
        if (msg.m_iP1 != 0 || msg.m_iP2 != 0) {
            present |= FIELD_INTEGERS;
        }
        if (!(msg.m_oParam == Param0T())) {
            present |= FIELD_PARAM;
        }
        if (msg.pCmdClient != nullptr) {
            present |= FIELD_CLIENT;
        }
        if (msg.m_oMsg.get() != nullptr || msg.m_oMsg.use_count() != 0) {
            present |= FIELD_OBJECT;
        }
        if (!msg.m_oSmartClient.empty()) {
            present |= FIELD_SMART;
        }
        if (!msg.m_oPoolStub.empty()) {
            present |= FIELD_STUB;
        }
        return present;
    }

    void write(const CommandTaskMessageC& msg)
    {
        m_iCmdReqId = msg.CmdReqId;
        visitFields(m_uFields, msg, [this](bool carried, std::size_t offset, const auto& member) {
            using T = std::remove_const_t<std::remove_reference_t<decltype(member)>>;
            if (carried) {
                new (fields() + offset) T(member);
            }
        });
    }

    // Moves the fields into `into`, setting the ones not carried to their defaults, and ends them here.
    void read(CommandTaskMessageC& into)
    {
        into.CmdReqId = m_iCmdReqId;
        visitFields(m_uFields, into, [this](bool carried, std::size_t offset, auto& member) {
            using T = std::remove_reference_t<decltype(member)>;
            if (carried) {
                T* stored = std::launder(reinterpret_cast<T*>(fields() + offset));
                member = std::move(*stored);
                stored->~T();
            } else {
                member = T();
            }
        });
    }
};

static_assert(sizeof(MessageQueueC::RecordC) == 8, "a record's head is 8 bytes");

namespace {

// A message of only a function: one cell, the function at the start of the record's fields.
constexpr MessageQueueC::ShapeT c_oFunctionShape{
    FIELD_FUNCTION, static_cast<std::uint8_t>((sizeof(MessageQueueC::RecordC) +
                                               sizeof(boost::function<void()>) + c_iCellBytes - 1) /
                                              c_iCellBytes)};
// A record starts a cell, so its fields start at the head's size.
static_assert(sizeof(MessageQueueC::RecordC) % alignof(boost::function<void()>) == 0,
              "the function starts right after a record's head");

} // namespace

struct alignas(c_iBlockBytes) MessageQueueC::BlockC
{
    // Set by the poster whose record no longer fits in this block.
    std::atomic<BlockC*> next{nullptr};
    // Links blocks handed back by the taker.
    BlockC* returnedNext = nullptr;
    alignas(c_iCellBytes) unsigned char cells[c_iCellsPerBlock][c_iCellBytes];

    // Every cell that is not part of a queued record holds an empty head, so that the taker, looking
    // where the next record will start, always reads a head.
    BlockC()
    {
        for (int cell = 0; cell < c_iCellsPerBlock; ++cell) {
            startRecord(cell);
        }
    }

    RecordC* record(int cell) { return std::launder(reinterpret_cast<RecordC*>(cells[cell])); }
    const RecordC* record(int cell) const
    {
        return std::launder(reinterpret_cast<const RecordC*>(cells[cell]));
    }
    void startRecord(int cell) { new (cells[cell]) RecordC(); }
    unsigned char* end() { return reinterpret_cast<unsigned char*>(this) + c_iBlockBytes; }
};

MessageQueueC::MessageQueueC(int maxCount)
    : m_uPostedCount(0), m_uTakenSeen(0), m_iLastRequestId(0), m_pLowTail(nullptr), m_pHighTail(nullptr),
      m_pSpare(nullptr), m_iMaxCount(maxCount), m_pReturned(nullptr), m_uTakenCount(0)
{
    static_assert(sizeof(BlockC) == c_iBlockBytes, "a block is its cells and one line of links");
    for (HeadT* head : {&m_oHighHead, &m_oLowHead}) {
        m_oBlocks.push_back(std::make_unique<BlockC>());
        head->block = m_oBlocks.back().get();
        head->cell = 0;
    }
    m_pHighTail = m_oHighHead.block->cells[0];
    m_pLowTail = m_oLowHead.block->cells[0];
}

MessageQueueC::~MessageQueueC()
{
    CommandTaskMessageC discarded;
    while (take(discarded)) {
    }
}

MessageQueueC::ShapeT MessageQueueC::shapeOf(const CommandTaskMessageC& msg)
{
    const std::uint8_t present = RecordC::fieldsSetIn(msg);
    const std::size_t bytes =
        sizeof(RecordC) + RecordC::visitFields(present, msg, [](bool, std::size_t, const auto&) {});
    return ShapeT{present, static_cast<std::uint8_t>((bytes + c_iCellBytes - 1) / c_iCellBytes)};
}

MessageQueueC::BlockC* MessageQueueC::blockOf(unsigned char* tail)
{
    // A tail is past the block's first line, and at most at its end.
    return reinterpret_cast<BlockC*>((reinterpret_cast<std::uintptr_t>(tail) - 1) &
                                     ~static_cast<std::uintptr_t>(c_iBlockBytes - 1));
}

MessageQueueC::RecordC* MessageQueueC::claim(ShapeT shape, bool highPriority)
{
    std::lock_guard<std::mutex> lock(m_oPostLock);
    return claimLocked(shape, highPriority);
}

MessageQueueC::RecordC* MessageQueueC::claimLocked(ShapeT shape, bool highPriority)
{
    const unsigned posted = m_uPostedCount.load(std::memory_order_relaxed) + 1;
    // Taken only grows: a count within the bound by an old figure is within it by the current one,
    // which is fetched from the taker's line only to confirm the queue is full.
    if (static_cast<int>(posted - m_uTakenSeen) > m_iMaxCount) {
        m_uTakenSeen = m_uTakenCount.load(std::memory_order_acquire);
        if (static_cast<int>(posted - m_uTakenSeen) > m_iMaxCount) {
            return nullptr;
        }
    }
    // Nothing is written into the record under the lock: its line is fetched by the filling poster.
    unsigned char*& tail = highPriority ? m_pHighTail : m_pLowTail;
    const std::ptrdiff_t bytes = shape.cells * c_iCellBytes;
    if (blockOf(tail)->end() - tail < bytes) {
        tail = nextBlock(tail);
    }
    RecordC* record = std::launder(reinterpret_cast<RecordC*>(tail));
    tail += bytes;
    m_uPostedCount.store(posted, std::memory_order_release);
    return record;
}

unsigned char* MessageQueueC::nextBlock(unsigned char* tail)
{
    BlockC* full = blockOf(tail);
    BlockC* block = spareBlock();
    block->next.store(nullptr, std::memory_order_relaxed);
    // Sequentially consistent, like filling a record: a taker that announced it waits and then finds
    // no message is sure to be seen waiting by the poster that fills the next one.
    full->next.store(block);
    if (tail != full->end()) {
        RecordC* end = std::launder(reinterpret_cast<RecordC*>(tail));
        end->m_uFields = RECORD_BLOCK_END;
        end->m_bFilled.store(true);
    }
    return block->cells[0];
}

MessageQueueC::BlockC* MessageQueueC::spareBlock()
{
    if (m_pSpare == nullptr) {
        m_pSpare = m_pReturned.exchange(nullptr, std::memory_order_acquire);
    }
    if (m_pSpare == nullptr) {
        m_oBlocks.push_back(std::make_unique<BlockC>());
        return m_oBlocks.back().get();
    }
    BlockC* block = m_pSpare;
    m_pSpare = block->returnedNext;
    return block;
}

void MessageQueueC::fill(RecordC* record, ShapeT shape, const CommandTaskMessageC& msg)
{
    record->m_uFields = shape.fields;
    record->m_uCells = shape.cells;
    try {
        record->write(msg);
    } catch (...) {
        record->writeNothing(msg.CmdReqId);
        throw;
    }
    record->m_bFilled.store(true);
}

bool MessageQueueC::post(boost::function<void()>&& fn, bool highPriority)
{
    RecordC* record = nullptr;
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(m_oPostLock);
        id = ++m_iLastRequestId;
        record = claimLocked(c_oFunctionShape, highPriority);
    }
    if (record == nullptr) {
        return false;
    }
    record->m_uFields = c_oFunctionShape.fields;
    record->m_uCells = c_oFunctionShape.cells;
    record->m_iCmdReqId = id;
    try {
        new (record->fields()) boost::function<void()>(std::move(fn));
    } catch (...) {
        record->writeNothing(id);
        throw;
    }
    record->m_bFilled.store(true);
    return true;
}

bool MessageQueueC::ready(const HeadT& head)
{
    const BlockC* block = head.block;
    int cell = head.cell;
    for (;;) {
        if (cell == c_iCellsPerBlock) {
            block = block->next.load();
            if (block == nullptr) {
                return false;
            }
            cell = 0;
        }
        const RecordC* record = block->record(cell);
        if (!record->m_bFilled.load()) {
            return false;
        }
        if (record->m_uFields != RECORD_BLOCK_END) {
            return true;
        }
        cell = c_iCellsPerBlock;
    }
}

bool MessageQueueC::hasMessage() const
{
    return ready(m_oHighHead) || ready(m_oLowHead);
}

MessageQueueC::RecordC* MessageQueueC::headRecord(HeadT& head)
{
    for (;;) {
        if (head.cell == c_iCellsPerBlock) {
            BlockC* next = head.block->next.load();
            if (next == nullptr) {
                return nullptr;
            }
            // Every record of the old block has been filled and taken and its posters have moved on.
            giveBack(head.block);
            head.block = next;
            head.cell = 0;
        }
        RecordC* record = head.block->record(head.cell);
        if (!record->m_bFilled.load(std::memory_order_acquire)) {
            return nullptr;
        }
        if (record->m_uFields != RECORD_BLOCK_END) {
            return record;
        }
        head.block->startRecord(head.cell);
        head.cell = c_iCellsPerBlock;
    }
}

void MessageQueueC::freeCells(HeadT& head, int first, int cells)
{
    for (int cell = first; cell < first + cells; ++cell) {
        head.block->startRecord(cell);
    }
}

void MessageQueueC::countTaken()
{
    m_uTakenCount.store(m_uTakenCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

MessageQueueC::TakeT MessageQueueC::takeFrom(HeadT& head, CommandTaskMessageC& into, bool runFunctions)
{
    RecordC* record = headRecord(head);
    if (record == nullptr) {
        return TAKE_NONE;
    }
    const int first = head.cell;
    const int cells = record->m_uCells;
    if (runFunctions && record->m_uFields == FIELD_FUNCTION) {
        // The head moves on first, as for a message moved out: the record's cells stay untouched until
        // the function ends, as posters write only ahead of the head and its block goes back to them
        // only on a later take.
        head.cell += cells;
        countTaken();
        // Ends the function and frees its cells, also when it throws.
        struct EndT
        {
            HeadT& head;
            RecordC* record;
            int first;
            int cells;
            ~EndT()
            {
                using FunctionT = boost::function<void()>;
                record->function().~FunctionT();
                freeCells(head, first, cells);
            }
        } end{head, record, first, cells};
        record->function()();
        return TAKE_RAN;
    }
    record->read(into);
    freeCells(head, first, cells);
    head.cell += cells;
    countTaken();
    return TAKE_MESSAGE;
}

bool MessageQueueC::take(CommandTaskMessageC& into)
{
    return takeOrRun(into, false) != TAKE_NONE;
}

MessageQueueC::TakeT MessageQueueC::takeOrRun(CommandTaskMessageC& into, bool runFunctions)
{
    const TakeT taken = takeFrom(m_oHighHead, into, runFunctions);
    return taken != TAKE_NONE ? taken : takeFrom(m_oLowHead, into, runFunctions);
}

void MessageQueueC::giveBack(BlockC* block)
{
    // Only the taker pushes and posters take the whole list at once: no node comes back mid-push (no ABA).
    BlockC* head = m_pReturned.load(std::memory_order_relaxed);
    do {
        block->returnedNext = head;
    } while (!m_pReturned.compare_exchange_weak(head, block, std::memory_order_release,
                                                std::memory_order_relaxed));
}

} // namespace BSS::TSK
