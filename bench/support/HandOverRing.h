#pragma once
// Baselines for round trips that pass between threads by design: a turn goes round a ring of threads,
// each waiting for it the way the matching thread of the hot path must wait, on the same primitive and
// with the same time limit, and doing no other work. A hot path beside it then shows what its own code
// adds to the hand-overs it cannot avoid.
#include "Bss/Bss_Tsk/BSS_TSK_CpuRelax.h"
#include "Bss/Bss_Tsk/BSS_TSK_Event.h"
#include "Bss/Bss_Tsk/BSS_TSK_Semaphore.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {

// How a thread waits for its turn: it looks for the turn for a while (yielding between looks or not),
// then sleeps on what the matching thread of the hot path sleeps on, for as long as that one does at
// most before it looks again.
struct WaitT
{
    enum SleepT {
        // basekit's event, set only for a sleeper that said it sleeps: a command task's worker.
        Event,
        // basekit's semaphore, signalled on every turn: a caller of sendAndWait.
        Semaphore,
        // epoll on a socket that an out-of-band byte wakes: a thread woken by a simulated GPIO edge.
        Kernel
    };
    std::chrono::microseconds look;
    bool yieldWhileLooking;
    SleepT sleep;
    int timeoutMs;
};

// A command task's worker between the steps of a round trip: it looks for the next post for 5 us, but a
// round trip with work in it comes back later, so it is found asleep on its event (with the queue
// time-out of the hot paths' tasks). A ring without work would come back within the look and never
// sleep: hence no look here.
constexpr WaitT c_oWorkerWait{std::chrono::microseconds(0), false, WaitT::Event, 550};
// A caller of sendAndWait(5000): looks for its reply for 30 us, yielding between looks, then sleeps on
// the command's semaphore.
constexpr WaitT c_oReplyWait{std::chrono::microseconds(30), true, WaitT::Semaphore, 5000};
// A thread woken by a GPIO edge of the simulated board: epoll_wait for EPOLLPRI on the line's socket,
// 200 ms at a time as a GPIO activator waits, then the byte taken.
constexpr WaitT c_oKernelWait{std::chrono::microseconds(0), false, WaitT::Kernel, 200};

class TurnC
{
public:
    explicit TurnC(const WaitT& wait) : m_oWait(wait)
    {
        if (wait.sleep != WaitT::Kernel) {
            return;
        }
        epoll_event event{};
        event.events = EPOLLPRI;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_aiSockets) != 0 ||
            (m_iEpoll = ::epoll_create1(EPOLL_CLOEXEC)) < 0 ||
            ::epoll_ctl(m_iEpoll, EPOLL_CTL_ADD, m_aiSockets[0], &event) != 0) {
            throw std::runtime_error("no socket pair for the kernel wake-up");
        }
    }
    ~TurnC()
    {
        for (int fd : {m_aiSockets[0], m_aiSockets[1], m_iEpoll}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    TurnC(const TurnC&) = delete;
    TurnC& operator=(const TurnC&) = delete;

    void give()
    {
        switch (m_oWait.sleep) {
        case WaitT::Kernel: {
            const char mark = '!';
            while (::send(m_aiSockets[1], &mark, 1, MSG_OOB | MSG_NOSIGNAL) != 1) {
            }
            return;
        }
        case WaitT::Semaphore:
            m_bGiven.store(true);
            m_oSemaphore.signal();
            return;
        case WaitT::Event:
            m_bGiven.store(true);
            // Pairs with the sleeper's announce-then-look: either it sees the turn or this sees it sleeping.
            if (m_bSleeping.load() && m_bSleeping.exchange(false)) {
                m_oEvent.setEvent();
            }
            return;
        }
    }

    void take()
    {
        if (m_oWait.sleep == WaitT::Kernel) {
            takeFromKernel();
            return;
        }
        lookForTurn();
        while (!m_bGiven.load()) {
            if (m_oWait.sleep == WaitT::Semaphore) {
                // A token left by a turn the look caught only sends this round once more.
                m_oSemaphore.tryWait(m_oWait.timeoutMs);
                continue;
            }
            m_bSleeping.store(true);
            if (m_bGiven.load()) {
                m_bSleeping.store(false);
                break;
            }
            m_oEvent.waitNoException(m_oWait.timeoutMs);
            m_bSleeping.store(false);
        }
        m_bGiven.store(false, std::memory_order_relaxed);
    }

private:
    void lookForTurn() const
    {
        const auto until = std::chrono::steady_clock::now() + m_oWait.look;
        while (!m_bGiven.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < 16 && !m_bGiven.load(std::memory_order_acquire); ++i) {
                BSS::TSK::cpuRelax();
            }
            if (m_oWait.yieldWhileLooking) {
                std::this_thread::yield();
            }
        }
    }

    void takeFromKernel()
    {
        for (;;) {
            epoll_event event{};
            if (::epoll_wait(m_iEpoll, &event, 1, m_oWait.timeoutMs) == 1 && (event.events & EPOLLPRI) != 0) {
                char mark = 0;
                if (::recv(m_aiSockets[0], &mark, 1, MSG_OOB | MSG_DONTWAIT) == 1) {
                    return;
                }
            }
        }
    }

    const WaitT m_oWait;
    std::atomic<bool> m_bGiven{false};
    std::atomic<bool> m_bSleeping{false};
    BSS::TSK::EventC m_oEvent{false, false};
    BSS::TSK::SemaphoreC m_oSemaphore{1, 0};
    int m_aiSockets[2] = {-1, -1};
    int m_iEpoll = -1;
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
