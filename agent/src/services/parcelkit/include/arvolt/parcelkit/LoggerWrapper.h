#pragma once

#include <arvolt/packager/Interfaces.h>

namespace Poco {
class Logger;
}

namespace arvolt {

// Levels 1 to 8 are POCO priorities; other levels are dropped.
class LoggerWrapper : public SimpleLogger
{
public:
    explicit LoggerWrapper(Poco::Logger& logger) : logger_(logger) {}

    bool is(int level) const override;
    void log(int level, std::string const& text) override;

private:
    Poco::Logger& logger_;
};

} // namespace arvolt
