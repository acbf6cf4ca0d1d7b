/*
 * Moves log writing off the calling threads: producers put finished messages into m_pending, and a
 * background thread takes them over in batches and writes them through the store. A pass can also
 * be run by another thread, so m_processMutex keeps passes apart while m_queueMutex covers just
 * the brief exchange with producers. The store is held by reference and must outlive this object.
 */
#include "tavrinolog/AsyncLogger.h"

#include "tavrinolog/TavrinoLoggerPimpl.h"
#include "tavutil/TavUtil.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace tgx {

AsyncLogger::AsyncLogger(TavrinoLoggerPimpl& store) : m_pimpl(store)
{
    // Started in the body and not in the initialiser list, because run uses the stop flag and
    // mutexes that are declared after m_thread.
    m_thread = std::thread(&AsyncLogger::run, this);
}

AsyncLogger::~AsyncLogger()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    try {
        // With the thread joined, this last pass writes what was queued after its final one. An
        // exception leaving a destructor would end the program, hence the catch.
        processPendingMessages();
    } catch (const std::exception& error) {
        std::cout << "Exception caught in ~AsyncLogger: " << error.what() << std::endl;
    }
}

void AsyncLogger::addLogMessage(tavrinoLogger::Category category, std::string&& message,
                                std::string&& function, std::string&& source)
{
    // Built before the lock is taken: time and thread name belong to the caller, and producers
    // hold the mutex only for the append.
    LogMessage queued{category,
                      TavUtil::getUptime(),
                      std::move(source),
                      std::move(message),
                      TavUtil::getCurrentThreadName(),
                      std::move(function)};
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_pending.size() >= MAX_QUEUED) {
        m_pending.pop_front();
        ++m_dropped;
    }
    m_pending.push_back(std::move(queued));
}

void AsyncLogger::processPendingMessages()
{
    std::lock_guard<std::mutex> processLock(m_processMutex);
    std::deque<LogMessage> queued;
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> queueLock(m_queueMutex);
        // The swap takes the whole batch in constant time, so producers do not wait while messages
        // are written.
        queued.swap(m_pending);
        dropped = m_dropped;
        m_dropped = 0;
    }
    if (m_processing.empty()) {
        m_processing.swap(queued);
    } else {
        // What a failed pass left stays ahead of what was queued since, within the same bound.
        for (LogMessage& message : queued) {
            // With 99999 messages left over and 3 new ones, the first fits and the other two each
            // push out the oldest.
            if (m_processing.size() >= MAX_QUEUED) {
                m_processing.pop_front();
                ++dropped;
            }
            m_processing.push_back(std::move(message));
        }
        queued.clear();
    }
    if (dropped != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Dropped %zu queued log messages (more than %zu queued)", dropped,
                      MAX_QUEUED);
        m_pimpl.logFixed(tavrinoLogger::WARN, "processPendingMessages", text, 0, std::string());
    }
    std::size_t done = 0;
    try {
        for (; done < m_processing.size(); ++done) {
            logMessage(m_processing[done]);
        }
    } catch (...) {
        // The written messages and the failing one leave the queue; the rest is written next pass.
        const std::size_t consumed = done < m_processing.size() ? done + 1 : done;
        m_processing.erase(m_processing.begin(),
                           m_processing.begin() + static_cast<std::ptrdiff_t>(consumed));
        throw;
    }
    m_processing.clear();
}

void AsyncLogger::logMessage(LogMessage const& message)
{
    m_pimpl.logFixed(message.category, message.function.c_str(), message.message.c_str(),
                     static_cast<unsigned>(message.message.size()),
                     std::chrono::duration<double>(message.uptime), message.threadName, message.source);
}

void AsyncLogger::run()
{
    TavUtil::setCurrentThreadName("AsyncLogger");
    while (!m_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // An exception leaving the thread function would end the program; caught here, it costs
        // one pass and the loop goes on.
        try {
            processPendingMessages();
        } catch (const std::exception& error) {
            std::cout << "Exception caught in AsyncLog: " << error.what() << std::endl;
        }
    }
}

} // namespace tgx
