#pragma once

#include "TestToolParams.h"

#include <map>
#include <stdexcept>
#include <string>

// Identifiers of rangeprobe's options, in the order in which their values are evaluated.
enum OptIdx : int {
    OPT_HELP = 0,
    OPT_MAXMSR = 1,
    OPT_NIMBRA = 2,
    OPT_TEST = 3,
    OPT_SAVE = 4,
    OPT_QUIET = 5,
    OPT_CHECK = 6,
    OPT_MODE = 7,
    OPT_SPEED = 8,
    OPT_LASER_OFF = 9,
    OPT_DSV = 10,
    OPT_FIRMWARE = 11,
    OPT_VERSIONS = 12,
    OPT_DATA = 13,
    OPT_LOOP = 14,
    OPT_MOTOR = 15,
    OPT_APD = 16,
    OPT_GAIN_TEST = 17,
    OPT_NOISE = 18,
    OPT_DATA_TEST = 19,
    OPT_ZIRK_TEST = 20
};

// One parsed option: whether it was given and its value text (the last occurrence wins).
struct OptEntry
{
    bool set = false;
    std::string value;
};

using OptionStore = std::map<OptIdx, OptEntry>;

// An option value that is invalid, or a second operation.
class InvalidArgument : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// Reads the whole command line into the store; false after a parse error (each one reported).
bool readOptions(int argc, char** argv, OptionStore& store);
// Fills the run parameters from the store in identifier order; throws InvalidArgument.
void evaluateOptions(const OptionStore& store, TestToolParams& params);
void printUsage(const char* program, unsigned threshold);
void printExitCodes();
// The whole option handling of a run: -1 to go on with the parameters, else the exit code (the texts
// are printed).
int processCommandLine(int argc, char** argv, TestToolParams& params);
