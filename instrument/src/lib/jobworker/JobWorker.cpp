/*
 * Runs jobs on one thread fed through a queue. add() pushes under the queue lock and signals;
 * workerThread() pops under that lock but runs the job without it, so adding goes on while a job
 * is busy. stop() queues a final job that clears m_running, so what was queued earlier still runs
 * before the thread ends. It holds m_addMutex throughout, so an add() from another thread waits
 * and then fails its running() check.
 */
#include "jobworker/JobWorker.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/TavUtil.h"

#include <chrono>
#include <stdexcept>

namespace tgx {

namespace {

const char* const kSource = "src/lib/jobworker/JobWorker";

} // namespace

JobWorker::JobWorker(TavrinoLogger& logger, std::string const& name) : m_name(name), m_logger(logger)
{
    m_worker = std::thread(&JobWorker::workerThread, this);
}

JobWorker::~JobWorker()
{
    try {
        stop();
    } catch (const std::exception& error) {
        m_logger.log(tavrinoLogger::WARN, "~JobWorker", "Caught exception: %s", error.what());
    } catch (...) {
        m_logger.log(tavrinoLogger::WARN, "~JobWorker", "Caught unknown exception");
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

bool JobWorker::running() const
{
    return m_running && m_worker.joinable();
}

void JobWorker::requireRunning(int line) const
{
    if (!running()) {
        throw std::logic_error(assertion::shortText("running()", kSource, line));
    }
}

bool JobWorker::add(bool wait, Job&& job)
{
    std::future<bool> outcome;
    {
        std::lock_guard<std::recursive_mutex> addLock(m_addMutex);
        // The number goes into the exception text, which the tests compare, so it stays 69
        // wherever this call moves.
        requireRunning(69);
        if (wait) {
            job.outcome = std::make_shared<std::promise<bool>>();
            outcome = job.outcome->get_future();
        }
        {
            std::lock_guard<std::mutex> queueLock(m_queueMutex);
            m_queue.push_back(std::move(job));
        }
        m_queueSignal.notify_one();
    }
    // Waits with both locks released; holding m_addMutex here would block every other adder until
    // this job had run.
    return wait ? outcome.get() : true;
}

void JobWorker::stop()
{
    // add() below locks this mutex again on the same thread, hence its recursive type.
    std::lock_guard<std::recursive_mutex> addLock(m_addMutex);
    requireRunning(57);
    add(false, Job{[this] { m_running = false; }, nullptr});
    m_worker.join();
}

std::size_t JobWorker::backlog() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

std::uint32_t JobWorker::jobsDone() const
{
    return m_jobsDone.load(std::memory_order_relaxed);
}

void JobWorker::workerThread()
{
    TavUtil::setCurrentThreadName(m_name);
    for (;;) {
        const auto stepEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        Job job;
        bool outcome = true;
        try {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            // The stop job clears the flag on this very thread, so the pass after it returns here
            // without waiting, provided the queue is empty.
            if (!m_running && m_queue.empty()) {
                return;
            }
            if (!m_queueSignal.wait_until(lock, stepEnd, [this] { return !m_queue.empty(); })) {
                continue;
            }
            job = std::move(m_queue.front());
            m_queue.pop_front();
        } catch (const std::exception& error) {
            m_logger.log(tavrinoLogger::WARN, "jobWorkerThread", "Caught exception: %s", error.what());
            outcome = false;
        }
        if (outcome && job.work) {
            try {
                job.work();
            } catch (const std::exception& error) {
                m_logger.log(tavrinoLogger::WARN, "jobWorkerThread", "Caught exception: %s", error.what());
                outcome = false;
            } catch (...) {
                m_logger.log(tavrinoLogger::WARN, "jobWorkerThread", "Caught unknown exception");
                outcome = false;
            }
        }
        // Counted before the promise is set, so an adder that waited finds its own job in
        // jobsDone().
        ++m_jobsDone;
        if (job.outcome) {
            job.outcome->set_value(outcome);
        }
    }
}

} // namespace tgx
