#include "fastaxismotor/FastAxisMotor.h"
#include "tavrinolog/TavrinoLogger.h"
#include "whirlctl/CommandLine.h"
#include "whirlctl/MotorActions.h"

#include <cstdio>
#include <exception>

namespace {

using tgx::whirlctl::CommandLine;
using tgx::whirlctl::MotorActions;
using Category = tgx::TavrinoLogger::Category;

// The actions on a motor that lives only while they run; an exception from the motor (a device that
// cannot be opened, a failed bus transfer) counts as a failed operation.
MotorActions::Result runOnMotor(tgx::TavrinoLogger& logger, const CommandLine& commandLine)
{
    try {
        tgx::FastAxisMotor motor(logger);
        return MotorActions(logger, motor, commandLine).run();
    } catch (const std::exception& error) {
        logger.log(Category::ERROR, "main", "Caught exception: %s", error.what());
        return MotorActions::Failed;
    }
}

} // namespace

int whirlctlMain(int argc, char** argv)
{
    // Records go to standard output; the logger writes what is left when it ends.
    tgx::TavrinoLogger logger("whirlctl");
    CommandLine commandLine;
    switch (commandLine.parse(argc, argv)) {
    case CommandLine::HelpShown:
        return 0;
    case CommandLine::ParseErrors:
        // Nothing is done on a command line that did not parse.
        return 1;
    case CommandLine::Run:
        break;
    }
    const MotorActions::Result result = runOnMotor(logger, commandLine);
    if (result == MotorActions::Failed) {
        logger.log(Category::ERROR, "main", "Some error occured while executing the command");
    }
    return result == MotorActions::Done ? 0 : 1;
}
