/*
 * Turns the arguments of whirlctl into m_options, one slot per option id, and holds the usage
 * text. The table pairs each spelling with an id and an argument rule, parse() walks the arguments
 * with CSimpleOpt and fills the slots, and the outcome tells the caller whether to go on, to end
 * after help or to give up. Argument texts are stored unchecked; their meaning is judged where
 * they are used.
 */
#include "whirlctl/CommandLine.h"

#include "tavutil/SimpleOpt.h"

#include <cstring>

namespace tgx::whirlctl {

namespace {

// Spellings with the same id share one slot, so "-s 870" and "--speed 870" have the same effect.
// SO_REQ_SEP demands an argument as a separate word, SO_NONE refuses one. The parser searches up
// to SO_END_OF_OPTIONS, so that entry has to stay last.
const CSimpleOpt::SOption c_table[] = {{CommandLine::Brake, "-b", SO_REQ_SEP},
                                       {CommandLine::Brake, "--break", SO_REQ_SEP},
                                       {CommandLine::Direction, "-d", SO_REQ_SEP},
                                       {CommandLine::Direction, "--direction", SO_REQ_SEP},
                                       {CommandLine::Help, "-?", SO_NONE},
                                       {CommandLine::Help, "--help", SO_NONE},
                                       {CommandLine::Help, "-h", SO_NONE},
                                       {CommandLine::Init, "--init", SO_NONE},
                                       {CommandLine::Init, "-i", SO_NONE},
                                       {CommandLine::Register, "-R", SO_REQ_SEP},
                                       {CommandLine::Register, "--register", SO_REQ_SEP},
                                       {CommandLine::Reset, "--reset", SO_NONE},
                                       {CommandLine::Reset, "-r", SO_NONE},
                                       {CommandLine::Speed, "--speed", SO_REQ_SEP},
                                       {CommandLine::Speed, "-s", SO_REQ_SEP},
                                       {CommandLine::Write, "-w", SO_REQ_SEP},
                                       {CommandLine::Write, "--write", SO_REQ_SEP},
                                       SO_END_OF_OPTIONS};

// Points into the given text instead of copying it: "/usr/bin/whirlctl" gives "whirlctl", and a
// name without a slash comes back whole.
const char* shortName(const char* program)
{
    const char* slash = std::strrchr(program, '/');
    return slash != nullptr ? slash + 1 : program;
}

} // namespace

CommandLine::Outcome CommandLine::parse(int argc, char** argv)
{
    CSimpleOpt parser(argc, argv, c_table);
    bool errors = false;
    while (parser.Next()) {
        if (parser.LastError() != SO_SUCCESS) {
            simpleOptDiagnostics(parser.LastError(), parser.OptionText());
            errors = true;
            // The option is skipped, as a failed one may have no usable id, but later options are
            // still read so that one run reports all their errors.
            continue;
        }
        const int id = parser.OptionId();
        // Help wins over earlier errors: "-b 1 -x -h" reports -x, then prints the usage and
        // returns HelpShown.
        if (id == Help) {
            usage(stdout, argc > 0 ? argv[0] : "whirlctl");
            return HelpShown;
        }
        // The id is used directly as an index, so ids in c_table must stay below OptionCount.
        m_options[id].given = true;
        // Options without an argument give a null pointer, which a std::string must not be
        // assigned from.
        if (parser.OptionArg() != nullptr) {
            m_options[id].argument = parser.OptionArg();
        }
    }
    return errors ? ParseErrors : Run;
}

void CommandLine::usage(std::FILE* out, const char* program)
{
    std::fprintf(
        out,
        "Usage: %s <options ... >\n"
        "Options:  -s/--speed      SPEED  -- Set motor speed [0-4096] \n"
        "                                    Zodudiv speed is 0, max. speed is 4096\n"
        "                                    480 = 30RPS / 740 = 50RPS / 870 = 60RPS\n"
        "                                    Use speed of 0 to stop motor.\n"
        "          -i/--init              -- Initialize motor with default settings and reset all\n"
        "                                    motor breaks, errors, speeds but leaves motor disabled\n"
        "          -b/--break      VAL    -- Set motor break VAL: 0 - do not break, 1 - break motor.\n"
        "                                    Has to be reset by setting to 0 or via -i/--init\n"
        "          -d/--direction  DIR    -- Set motor direction: CW for clockwise\n"
        "                                    CCW for counter clockwise movement\n"
        "          -r/--reset             -- Resets motor via toggling reset gpio line\n"
        "          -R/--reg        ADDR   -- Read/write Register address; is used together with\n"
        "                                    -w to write a register value\n"
        "          -w/--write      VAL    -- Value to write to register given via -R\n"
        "          -?/-h/--help           -- Print this usage info\n\n",
        shortName(program));
}

} // namespace tgx::whirlctl
