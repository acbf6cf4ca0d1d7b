#pragma once
// Baselines for round trips that pass between threads by design: a turn goes round a ring of threads,
// each waiting for it the way the matching thread of the hot path is found waiting, and doing no other
// work. A hot path beside it then shows what its own code adds to the hand-overs it cannot avoid.
#include "Bss/Bss_Tsk/BSS_TSK_CpuRelax.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {

// How a thread waits for its turn: it looks for the turn for a while (yielding between looks or not),
// then sleeps on a condition variable; or it sleeps in poll() on a file descriptor, as a thread woken
// by a GPIO edge does.
struct WaitT
{
    std::chrono::microseconds look;
    bool yieldWhileLooking;
    bool kernelWakeUp;
};

// A command task's worker between the steps of a round trip: it looks for the next post for 5 us, but a
// round trip with work in it comes back later, so it is found asleep on its condition variable. A ring
// without work would come back within the look and never sleep: hence no look here.
constexpr WaitT c_oWorkerWait{std::chrono::microseconds(0), false, false};
// A caller of sendAndWait: looks for its reply for 30 us, yielding between looks, then sleeps.
constexpr WaitT c_oReplyWait{std::chrono::microseconds(30), true, false};
// A thread woken by the kernel through poll().
constexpr WaitT c_oKernelWait{std::chrono::microseconds(0), false, true};

class TurnC
{
public:
    explicit TurnC(const WaitT& wait) : m_oWait(wait)
    {
        if (wait.kernelWakeUp && ::pipe(m_aiPipe) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~TurnC()
    {
        if (m_oWait.kernelWakeUp) {
            ::close(m_aiPipe[0]);
            ::close(m_aiPipe[1]);
        }
    }
    TurnC(const TurnC&) = delete;
    TurnC& operator=(const TurnC&) = delete;

    void give()
    {
        if (m_oWait.kernelWakeUp) {
            const char mark = '!';
            while (::write(m_aiPipe[1], &mark, 1) != 1) {
            }
            return;
        }
        m_bGiven.store(true);
        // Pairs with the sleeper's announce-then-look: either it sees the turn or this sees it sleeping.
        if (m_bSleeping.load()) {
            std::lock_guard<std::mutex> lock(m_oMutex);
            m_oCondition.notify_one();
        }
    }

    void take()
    {
        if (m_oWait.kernelWakeUp) {
            pollfd fd{m_aiPipe[0], POLLIN, 0};
            char mark = 0;
            while (::poll(&fd, 1, -1) != 1 || ::read(m_aiPipe[0], &mark, 1) != 1) {
            }
            return;
        }
        const auto until = std::chrono::steady_clock::now() + m_oWait.look;
        while (!m_bGiven.load(std::memory_order_acquire)) {
            if (std::chrono::steady_clock::now() >= until) {
                std::unique_lock<std::mutex> lock(m_oMutex);
                m_bSleeping.store(true);
                m_oCondition.wait(lock, [this] { return m_bGiven.load(); });
                m_bSleeping.store(false);
                break;
            }
            for (int i = 0; i < 16 && !m_bGiven.load(std::memory_order_acquire); ++i) {
                BSS::TSK::cpuRelax();
            }
            if (m_oWait.yieldWhileLooking) {
                std::this_thread::yield();
            }
        }
        m_bGiven.store(false, std::memory_order_relaxed);
    }

private:
    const WaitT m_oWait;
    std::atomic<bool> m_bGiven{false};
    std::atomic<bool> m_bSleeping{false};
    std::mutex m_oMutex;
    std::condition_variable m_oCondition;
    int m_aiPipe[2] = {-1, -1};
};

// The caller and one thread per further wait; roundTrip passes the turn once round.
class HandOverRingC
{
public:
    HandOverRingC(const std::vector<WaitT>& threads, const WaitT& caller)
    {
        for (const WaitT& wait : threads) {
            m_oTurns.push_back(std::make_unique<TurnC>(wait));
        }
        m_oTurns.push_back(std::make_unique<TurnC>(caller));
        for (std::size_t i = 0; i + 1 < m_oTurns.size(); ++i) {
            m_oThreads.emplace_back([this, i] {
                for (;;) {
                    m_oTurns[i]->take();
                    if (m_bStop.load()) {
                        return;
                    }
                    m_oTurns[i + 1]->give();
                }
            });
        }
    }
    ~HandOverRingC()
    {
        m_bStop.store(true);
        for (std::size_t i = 0; i < m_oThreads.size(); ++i) {
            m_oTurns[i]->give();
        }
        for (std::thread& thread : m_oThreads) {
            thread.join();
        }
    }
    HandOverRingC(const HandOverRingC&) = delete;
    HandOverRingC& operator=(const HandOverRingC&) = delete;

    void roundTrip()
    {
        m_oTurns.front()->give();
        m_oTurns.back()->take();
    }

private:
    std::vector<std::unique_ptr<TurnC>> m_oTurns;
    std::vector<std::thread> m_oThreads;
    std::atomic<bool> m_bStop{false};
};

} // namespace bench
