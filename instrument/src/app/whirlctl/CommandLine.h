#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace tgx::whirlctl {

// The parsed command line of whirlctl: per option whether it was given and its argument (the last one
// wins when an option is repeated).
class CommandLine
{
public:
    enum Option { Brake = 0, Direction, Help, Init, Register, Reset, Speed, Write, OptionCount };
    enum Outcome { Run, HelpShown, ParseErrors };

    // Parses all arguments (they may be reordered). Parse errors are reported on standard error and
    // parsing goes on; help prints the usage text at once and ends parsing.
    Outcome parse(int argc, char** argv);

    bool given(Option option) const { return m_options[option].given; }
    const std::string& argument(Option option) const { return m_options[option].argument; }

    static void usage(std::FILE* out, const char* program);

private:
    struct Given
    {
        bool given = false;
        std::string argument;
    };
    std::array<Given, OptionCount> m_options;
};

} // namespace tgx::whirlctl
