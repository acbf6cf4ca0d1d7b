#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

namespace BSS::TSK {

// Queue nodes kept for reuse, so that a post allocates nothing once the pool has grown to the deepest
// queue seen. Taking and giving back are one compare-and-swap each on any thread. The pool grows in
// chunks (under a lock, only when it runs dry) and frees its memory only when it is destroyed: a taker
// that lost a race may still read a node that another thread owns, and its exchange then fails on the
// head's counter, which every change moves on (no ABA).
template <typename T> class NodePoolT
{
public:
    struct NodeT
    {
        // The links first, so that a walk along them, or a take from the pool, reads one line per node.
        NodeT* next = nullptr;

    private:
        friend class NodePoolT;
        std::atomic<std::uint32_t> freeNext{0};
        std::uint32_t id = 0;

    public:
        T value;
    };

    NodePoolT() = default;
    NodePoolT(const NodePoolT&) = delete;
    NodePoolT& operator=(const NodePoolT&) = delete;

    // A node whose value is as the last user left it.
    NodeT* take()
    {
        for (;;) {
            if (NodeT* node = pop()) {
                return node;
            }
            if (NodeT* node = grow()) {
                return node;
            }
        }
    }

    void give(NodeT* node) { giveChain(node, node); }

    // Gives back the nodes first to last, linked by their next pointers.
    void giveChain(NodeT* first, NodeT* last)
    {
        for (NodeT* node = first; node != last; node = node->next) {
            node->freeNext.store(node->next->id + 1, std::memory_order_relaxed);
        }
        std::uint64_t head = m_uHead.load(std::memory_order_relaxed);
        std::uint64_t replacement;
        do {
            last->freeNext.store(static_cast<std::uint32_t>(head), std::memory_order_relaxed);
            replacement = (head & c_uCounterMask) + c_uCounterStep + first->id + 1;
        } while (!m_uHead.compare_exchange_weak(head, replacement, std::memory_order_release,
                                                std::memory_order_relaxed));
    }

private:
    // Chunk k holds c_uFirstChunk << k nodes; 28 chunks number more nodes than 32 bits can.
    static constexpr std::uint32_t c_uFirstChunk = 16;
    static constexpr int c_iChunks = 28;
    static constexpr std::uint64_t c_uCounterStep = std::uint64_t(1) << 32;
    static constexpr std::uint64_t c_uCounterMask = ~(c_uCounterStep - 1);

    static int chunkOf(std::uint32_t id) { return 31 - __builtin_clz(id / c_uFirstChunk + 1); }
    static std::uint32_t chunkStart(int chunk) { return c_uFirstChunk * ((std::uint32_t(1) << chunk) - 1); }

    NodeT* node(std::uint32_t id) const
    {
        const int chunk = chunkOf(id);
        return &m_apChunks[chunk].load(std::memory_order_acquire)[id - chunkStart(chunk)];
    }

    // The head holds a change counter in its upper half and the first free node's id + 1 (0: none).
    NodeT* pop()
    {
        std::uint64_t head = m_uHead.load(std::memory_order_acquire);
        for (;;) {
            const std::uint32_t first = static_cast<std::uint32_t>(head);
            if (first == 0) {
                return nullptr;
            }
            NodeT* candidate = node(first - 1);
            const std::uint64_t replacement = (head & c_uCounterMask) + c_uCounterStep +
                                              candidate->freeNext.load(std::memory_order_relaxed);
            if (m_uHead.compare_exchange_weak(head, replacement, std::memory_order_acquire,
                                              std::memory_order_acquire)) {
                // The next take most likely gets the next free node: fetch it while this one is filled.
                if (static_cast<std::uint32_t>(replacement) != 0) {
                    __builtin_prefetch(node(static_cast<std::uint32_t>(replacement) - 1), 1);
                }
                return candidate;
            }
        }
    }

    // Adds a chunk when the pool is still dry under the lock; null when another thread refilled it.
    NodeT* grow()
    {
        std::lock_guard<std::mutex> lock(m_oGrowLock);
        if (static_cast<std::uint32_t>(m_uHead.load(std::memory_order_acquire)) != 0) {
            return nullptr;
        }
        const int chunk = m_iChunkCount;
        if (chunk == c_iChunks) {
            throw std::bad_alloc();
        }
        const std::uint32_t size = c_uFirstChunk << chunk;
        std::unique_ptr<NodeT[]> nodes(new NodeT[size]);
        for (std::uint32_t i = 0; i < size; ++i) {
            nodes[i].id = chunkStart(chunk) + i;
            nodes[i].next = i + 1 < size ? &nodes[i + 1] : nullptr;
        }
        m_apChunks[chunk].store(nodes.get(), std::memory_order_release);
        m_apOwned[chunk] = std::move(nodes);
        ++m_iChunkCount;
        NodeT* first = m_apOwned[chunk].get();
        if (size > 1) {
            giveChain(first + 1, first + size - 1);
        }
        first->next = nullptr;
        return first;
    }

    alignas(64) std::atomic<std::uint64_t> m_uHead{0};
    alignas(64) std::atomic<NodeT*> m_apChunks[c_iChunks] = {};
    std::unique_ptr<NodeT[]> m_apOwned[c_iChunks];
    int m_iChunkCount = 0;
    std::mutex m_oGrowLock;
};

} // namespace BSS::TSK
