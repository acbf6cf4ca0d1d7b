/*
 * Prints slow-axis angle samples until SIGINT, or sends one InitCcdTap command when the first
 * argument is initccdtap. In both modes the host runs on a poller thread while the calling thread
 * steps the stream or waits for the command's answer. The signal handler just sets a flag, which
 * the step loop tests between steps. Failures are reported as text and turned into exit code 1.
 */
#include "Sep/SEP_Command.h"
#include "slowaxisangle/AngleStream.h"
#include "slowaxisangle/Host.h"
#include "slowaxisangle/SlowAxisAngleError.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavrinosep/PollingActivator.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

namespace {

using tgx::TavrinoLogger;
using tgx::slowaxisangle::AngleStream;
using tgx::slowaxisangle::Host;

constexpr unsigned short c_initCcdTap = 106;
constexpr unsigned c_commandTimeoutMs = 1000;

// A signal handler may portably store only to such an object, and volatile makes the loop read it
// again on each pass.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onInterrupt(int)
{
    g_stop = 1;
}

std::unique_ptr<TavrinoLogger> makeLogger()
{
    // If the constructor with host and port throws, a logger made from the name alone takes its
    // place, so that failure does not end the program.
    try {
        return std::make_unique<TavrinoLogger>("Tavrino", "localhost", 6379, "LOG:ENTRIES", true, false);
    } catch (const std::exception&) {
        return std::make_unique<TavrinoLogger>("Tavrino");
    }
}

std::string lastErrorText()
{
    std::string text;
    tgx::slowaxisangle::getError(&text);
    return text;
}

int initCcdTap(Host& host)
{
    std::printf("sending an InitCcdTap command to the slow angle MCU\n");
    SEP::CommandC command(c_initCcdTap, host.getChannel(), nullptr);
    if (command.sendAndWait(c_commandTimeoutMs) != SEP::SepOk) {
        std::fprintf(stderr, "initccdtap failed\n");
        return 1;
    }
    std::printf("initccdtap successful\n");
    return 0;
}

int streamAngles(AngleStream& stream)
{
    try {
        stream.open([](const tgx::SlowAngleBase::Sample& sample) {
            // Flushed per line: a reader of the stream sees each sample as it comes.
            std::cout << "Timestamp: " << sample.timestamp << " Angle: " << sample.angle << std::endl;
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Got exception: %s. Unable to open stream: %s\n", error.what(),
                     lastErrorText().c_str());
        return 1;
    }
    // Counts completed steps, so the message names the failing step counted from 0: a failure on
    // the very first call prints step 0.
    int steps = 0;
    try {
        while (g_stop == 0) {
            if (!stream.step()) {
                std::fprintf(stderr, "step %d failed! error stepping angleStream: %s\n", steps,
                             lastErrorText().c_str());
                return 1;
            }
            ++steps;
        }
    } catch (const std::exception& error) {
        std::cout << error.what() << std::endl;
        return 1;
    }
    return 0;
}

} // namespace

int axisgaugeMain(int argc, char** argv)
{
    // Cleared because the entry can run again in the same process, where an old SIGINT would end
    // the new stream at once.
    g_stop = 0;
    struct sigaction interrupt
    {
    };
    // The empty braces leave sa_flags at 0; without SA_RESTART, a blocking system call hit by the
    // signal can return with EINTR.
    interrupt.sa_handler = onInterrupt;
    sigemptyset(&interrupt.sa_mask);
    struct sigaction previous
    {
    };
    sigaction(SIGINT, &interrupt, &previous);

    const bool initMode = argc > 1 && std::strcmp(argv[1], "initccdtap") == 0;
    int code = 0;
    {
        // Locals are destroyed in reverse, so the host goes before the activator and the logger it
        // was given.
        const auto logger = makeLogger();
        tgx::tavrinosep::PollingActivator activator(std::chrono::milliseconds(30));
        std::unique_ptr<Host> host;
        try {
            host = std::make_unique<Host>(*logger, activator, nullptr);
        } catch (const std::exception& error) {
            // Without its bus there is no stream and no command: the failure of the mode asked for.
            if (initMode) {
                std::fprintf(stderr, "Got exception: %s\n", error.what());
                std::fprintf(stderr, "initccdtap failed\n");
            } else {
                std::fprintf(stderr, "Got exception: %s. Unable to open stream: %s\n", error.what(),
                             lastErrorText().c_str());
            }
            code = 1;
        }
        if (host) {
            // The stream registers its event handler before the host polls.
            AngleStream stream(*host, *logger);
            // The lambda holds host by reference, which stays valid because the thread is joined
            // inside this block.
            std::thread poller([&host] { host->run(); });
            if (initMode) {
                code = initCcdTap(*host);
            } else {
                code = streamAngles(stream);
                stream.close();
            }
            // No handler and no polling thread may outlive what they use.
            host->cancel();
            poller.join();
        }
    }
    std::cout.flush();
    // Puts the caller's SIGINT action back, which matters when the entry runs inside a larger
    // process such as a test.
    sigaction(SIGINT, &previous, nullptr);
    return code;
}
