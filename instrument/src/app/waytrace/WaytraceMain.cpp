/*
 * Reads recorded samples from standard input, converts them to body axes, replays them in order
 * through dead reckoning and prints the position at each end of a move. A standard exception
 * prints its text and gives exit code 1.
 */
#include "DeadReckoning.h"
#include "InertialSamples.h"
#include "tavrinolog/TavrinoLogger.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <vector>

int waytraceMain(int, char**)
{
    try {
        tgx::TavrinoLogger logger("waytrace");
        std::vector<tgx::ExtendedIMURawSample> samples;
        tgx::readRawFile(std::cin, samples);
        tgx::rearrangeRawSamples(samples);
        std::printf("read input file, got %d samples\n", static_cast<int>(samples.size()));
        std::fflush(stdout);

        tgx::DeadReckoning reckoning(logger);
        std::vector<tgx::DeadReckoning::Result> results(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The angle goes in before the sample because feedSample may use it; on a nonzero flag
            // the last valid angle stays in force.
            if (samples[i].flag == 0) {
                reckoning.feedSlowAngle(samples[i].slowAxisAngle);
            }
            reckoning.feedSample(samples[i].raw, results[i]);
        }
        // Starts at 1 because each result is compared with the one before it.
        for (std::size_t i = 1; i < results.size(); ++i) {
            if (results[i - 1].moving && !results[i].moving) {
                const auto& pos = results[i].posToScan;
                std::cout << "stop move, valid " << (results[i].valid ? 1 : 0) << " | " << pos[0] << " "
                          << pos[1] << " " << pos[2] << "\n";
            }
        }
        std::cout.flush();
    } catch (const std::exception& error) {
        std::cout.flush();
        std::printf("error: %s\n", error.what());
        return 1;
    }
    return 0;
}
