#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

namespace testsupport {

// Polls until the condition holds or the deadline passes; answers the condition's last value.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Holds a thread inside one step until the test opens it.
class Gate
{
public:
    // Called by the held thread: marks it as entered and blocks until open.
    void wait();
    // Blocks the test until the held thread has entered.
    void waitEntered();
    void open();

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_entered = false;
    bool m_open = false;
};

// The what() text of the exception the call throws; empty when it throws nothing.
template <typename ExceptionT = std::exception> std::string thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ExceptionT& error) {
        return error.what();
    }
    return std::string();
}

} // namespace testsupport
