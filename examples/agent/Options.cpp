/*
 * Turns the command line into an Options value or throws std::invalid_argument with a text for the
 * user. One pass over the arguments hands the values of --broker and --seconds to a setter each,
 * which checks the whole text before it writes, so a refused value changes nothing in Options. A
 * repeated option overwrites the earlier one, while a second bootstrap path is refused.
 */
#include "Options.h"

#include <cctype>
#include <stdexcept>

namespace arvolt {
namespace example {

namespace {

// The limit of five digits leaves room for 65535 and keeps std::stoul far from overflow. Leading
// zeros pass, an empty text does not.
bool allDigits(std::string const& text)
{
    if (text.empty() || text.size() > 5) {
        return false;
    }
    for (char const c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

// The host goes into the configuration text: a name or an IPv4 address, nothing that could change
// the XML around it.
bool validHost(std::string const& host)
{
    if (host.empty() || host.size() > 253) {
        return false;
    }
    for (char const c : host) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-') {
            return false;
        }
    }
    return true;
}

void setBroker(Options& options, std::string const& value)
{
    // Splits at the last colon: a:b:80 gives the host a:b, which validHost refuses for its colon.
    // Without a colon both parts stay empty and are refused too.
    auto const colon = value.rfind(':');
    std::string const host = colon == std::string::npos ? std::string() : value.substr(0, colon);
    std::string const port = colon == std::string::npos ? std::string() : value.substr(colon + 1);
    if (!validHost(host) || !allDigits(port) || std::stoul(port) == 0 || std::stoul(port) > 65535) {
        throw std::invalid_argument("--broker wants HOST:PORT (a host name or IPv4 address and a port "
                                    "from 1 to 65535), not '" +
                                    value + "'");
    }
    options.brokerHost = host;
    // The round trip through a number drops leading zeros: 01883 becomes 1883.
    options.brokerPort = std::to_string(std::stoul(port));
}

void setSeconds(Options& options, std::string const& value)
{
    bool const number =
        !value.empty() && value.size() <= 6 && value.find_first_not_of("0123456789") == std::string::npos;
    // Zero is refused because Options uses it for a run without a time limit.
    if (!number || std::stoul(value) == 0) {
        throw std::invalid_argument("--seconds wants a whole number of seconds from 1 to 999999, not '" +
                                    value + "'");
    }
    options.seconds = static_cast<unsigned>(std::stoul(value));
}

} // namespace

Options parseOptions(int argc, char const* const* argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        // Moves i on to the value, so the loop does not read it as an argument again. Whatever
        // follows is taken: --seconds --help gives setSeconds the text --help, which it refuses.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(argument + " needs a value");
            }
            return argv[++i];
        };
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--broker") {
            setBroker(options, value());
        } else if (argument.rfind("--broker=", 0) == 0) {
            setBroker(options, argument.substr(9));
        } else if (argument == "--seconds") {
            setSeconds(options, value());
        } else if (argument.rfind("--seconds=", 0) == 0) {
            setSeconds(options, argument.substr(10));
        } else if (argument.rfind("-", 0) == 0) {
            throw std::invalid_argument("unknown option " + argument);
        } else if (options.iniPath.empty()) {
            options.iniPath = argument;
        } else {
            throw std::invalid_argument("one bootstrap file only, not also '" + argument + "'");
        }
    }
    // --help lifts the need for a path, but the loop above still checks the remaining arguments.
    if (options.iniPath.empty() && !options.help) {
        throw std::invalid_argument("the bootstrap INI file is missing");
    }
    return options;
}

std::string usage(std::string const& program)
{
    return "usage: " + program +
           " <bootstrap.ini> [--broker HOST:PORT] [--seconds N]\n"
           "  --broker HOST:PORT  the MQTT broker the agent publishes to (default 127.0.0.1:1883)\n"
           "  --seconds N         stop after N seconds with a summary (default: run until Ctrl-C or "
           "SIGTERM)\n";
}

} // namespace example
} // namespace arvolt
