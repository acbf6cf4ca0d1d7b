#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tgx {

class TavrinoLogger;

// A named worker thread that runs queued jobs one at a time in the order added; the adder may wait for
// a job's outcome.
class JobWorker
{
public:
    struct Job
    {
        std::function<void()> work;
        // Empty unless the adder waits.
        std::shared_ptr<std::promise<bool>> outcome;
    };

    JobWorker(TavrinoLogger& logger, std::string const& name);
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // With wait, blocks until the job has run and answers whether it ran without throwing.
    bool add(bool wait, Job&& job);
    void stop();
    std::size_t backlog() const;
    std::uint32_t jobsDone() const;

private:
    bool running() const;
    void requireRunning(int line) const;
    void workerThread();

    std::string m_name;
    TavrinoLogger& m_logger;
    std::deque<Job> m_queue;
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueSignal;
    std::atomic<bool> m_running{true};
    std::recursive_mutex m_addMutex;
    std::atomic<std::uint32_t> m_jobsDone{0};
    std::thread m_worker;
};

} // namespace tgx
