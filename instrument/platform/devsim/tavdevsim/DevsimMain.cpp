#include "tavdevsim/Scenario.h"

#include <cstdio>
#include <exception>

// The main of a <program>-devsim test build: the program's own entry on a simulated board built from the
// scenario file named at build time.
int TAVDEVSIM_PROGRAM_MAIN(int argc, char** argv);

int main(int argc, char** argv)
{
    try {
        tavdevsim::SimBoard board;
        tavdevsim::loadScenario(board, TAVDEVSIM_SCENARIO);
        tgx::devio::BackendScope scope(board);
        return TAVDEVSIM_PROGRAM_MAIN(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "devsim: %s\n", error.what());
        return 1;
    }
}
