/*
 * Checks a pool that lends out nodes and takes them back, one by one or as a linked chain. Results
 * are compared as sets of pointers, so the order in which nodes return does not matter.
 */
#include "Bss/Bss_Tsk/BSS_TSK_NodePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using BSS::TSK::NodePoolT;

namespace {

using PoolT = NodePoolT<int>;

TEST(NodePool, GivenNodesComeBackAndNewOnesAreDistinct)
{
    PoolT pool;
    std::set<PoolT::NodeT*> taken;
    for (int i = 0; i < 100; ++i) {
        // second is false when the pointer is already in the set, so a node lent twice fails here.
        EXPECT_TRUE(taken.insert(pool.take()).second);
    }
    for (PoolT::NodeT* node : taken) {
        pool.give(node);
    }
    // Reuse: the next hundred come from the ones given back.
    std::set<PoolT::NodeT*> again;
    for (int i = 0; i < 100; ++i) {
        again.insert(pool.take());
    }
    EXPECT_EQ(taken, again);
}

TEST(NodePool, AChainGoesBackInOneStep)
{
    PoolT pool;
    PoolT::NodeT* a = pool.take();
    PoolT::NodeT* b = pool.take();
    PoolT::NodeT* c = pool.take();
    a->next = b;
    b->next = c;
    // The pool gets just the two ends, so the nodes must be linked through next beforehand.
    pool.giveChain(a, c);
    std::set<PoolT::NodeT*> back{pool.take(), pool.take(), pool.take()};
    EXPECT_EQ(back, (std::set<PoolT::NodeT*>{a, b, c}));
}

// Threads take and give back at once; a node held by two threads at a time would show in its value.
TEST(NodePool, NoNodeIsHeldTwiceUnderContention)
{
    PoolT pool;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t) {
        threads.emplace_back([&pool, &clashes, t] {
            std::vector<PoolT::NodeT*> held;
            for (int round = 0; round < 2000; ++round) {
                // The batch varies from 1 to 7 nodes; round 9 takes 1 + 9 % 7 = 3.
                for (int i = 0; i < 1 + round % 7; ++i) {
                    PoolT::NodeT* node = pool.take();
                    node->value = t;
                    held.push_back(node);
                }
                // Lets other threads run between stamping and checking, when a shared node would
                // be overwritten.
                std::this_thread::yield();
                for (PoolT::NodeT* node : held) {
                    if (node->value != t) {
                        ++clashes;
                    }
                    node->value = 0;
                    pool.give(node);
                }
                held.clear();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(clashes.load(), 0);
}

} // namespace
