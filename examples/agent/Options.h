#pragma once

#include <string>

namespace arvolt {
namespace example {

// What the example program is asked to do.
struct Options
{
    std::string iniPath;
    std::string brokerHost = "127.0.0.1";
    std::string brokerPort = "1883";
    // 0: until Ctrl-C or SIGTERM.
    unsigned seconds = 0;
    bool help = false;
};

// Reads `<bootstrap.ini> [--broker HOST:PORT] [--seconds N] [--help]`; throws std::invalid_argument
// with the reason for anything else.
Options parseOptions(int argc, char const* const* argv);

std::string usage(std::string const& program);

} // namespace example
} // namespace arvolt
