#pragma once

#include <memory>
#include <string>

namespace Poco {
class Logger;
}

namespace arvolt {

// A small logging facade over a named Poco logger, for code that should not see Poco's headers.
class LogWrapper
{
public:
    // The values of Poco's message priorities from fatal to information.
    enum Priority : int {
        Fatal = 1,
        Critical = 2,
        Error = 3,
        Warning = 4,
        Notice = 5,
        Information = 6,
    };

    // The logger stays in Poco's registry after the wrapper is gone.
    explicit LogWrapper(std::string const& name);
    ~LogWrapper();
    LogWrapper(LogWrapper const&) = delete;
    LogWrapper& operator=(LogWrapper const&) = delete;

    // Writes nothing for a priority outside 1 to 6, above the logger's level, or without a channel.
    void Log(Priority priority, std::string const& text);

private:
    struct Cell;
    std::unique_ptr<Cell> cell_;
};

} // namespace arvolt
