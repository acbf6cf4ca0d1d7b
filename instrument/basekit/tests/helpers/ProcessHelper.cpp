// A small program the process-control tests start: it sleeps for the given milliseconds and exits with
// the given code; "ignore-term" makes it ignore SIGTERM.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    int sleepMs = 0;
    int exitCode = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "ignore-term") == 0) {
            std::signal(SIGTERM, SIG_IGN);
        } else if (std::strncmp(argv[i], "sleep=", 6) == 0) {
            sleepMs = std::atoi(argv[i] + 6);
        } else if (std::strncmp(argv[i], "exit=", 5) == 0) {
            exitCode = std::atoi(argv[i] + 5);
        }
    }
    // Sleep in slices so the program stays responsive to signals it does not ignore.
    for (int slept = 0; slept < sleepMs; slept += 10) {
        usleep(10 * 1000);
    }
    return exitCode;
}
