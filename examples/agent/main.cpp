// The example agent: starts the agent from a bootstrap INI file and the global configuration beside
// it, feeds it a simulated sensor, tells on the console what happens to the data, and shuts down on
// Ctrl-C, on SIGTERM or after the seconds asked for, with a summary.
//
//   agent-example <bootstrap.ini> [--broker HOST:PORT] [--seconds N]
//
// Its files (log, code cache, the vault's SQLite file) go into $ARVOLT_EXAMPLE_HOME, by default the
// build folder it was built into, where the example's bundle folder lies.

#include "DataRoad.h"
#include "Options.h"
#include "Sensor.h"

#include <arvolt/core/Arvolt.h>
#include <arvolt/core/ArvoltInitParams.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/utils/RelativeToExe.h>

#include <Poco/DateTimeFormatter.h>
#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/UUID.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using arvolt::core::Arvolt;
using arvolt::example::DataRoad;

char const* const derivedTopic = "example/derived";
char const* const commandTopic = "example/command";
char const* const storeFile = "example-agent/vault.db";
char const* const logFile = "example-agent.log";
// Behind the agent's id: the broker link's status stream, which the global configuration makes.
char const* const linkStatusStream = ".BrokerLink.Link.ServiceStatus";
// The agent's log lines as samples (the bootstrap's log type names Remote).
char const* const remoteLogStream = ".RemoteLogger";
// What the vault delivers by: the link's status as the example passes it on.
char const* const deliveryStream = "Example.Delivery";
constexpr std::chrono::seconds drainDeadline{3};

// The configuration names the INI file's folder through ARVOLT_EXAMPLE_DIR and the bundle folder
// through ARVOLT_EXAMPLE_BUILD; everything else is relative to the home folder, which becomes the
// working directory.
void prepareEnvironment(std::string& iniPath)
{
    Poco::Path ini(iniPath);
    ini.makeAbsolute();
    iniPath = ini.toString();
    setenv("ARVOLT_EXAMPLE_DIR", ini.parent().toString().c_str(), 0);
    std::string const build = Poco::Path(arvolt::relativeToExe("..")).makeDirectory().toString();
    setenv("ARVOLT_EXAMPLE_BUILD", build.c_str(), 1);
    char const* home = std::getenv("ARVOLT_EXAMPLE_HOME");
    std::string const folder = home != nullptr && *home != '\0' ? home : build;
    Poco::File(Poco::Path(folder).makeDirectory().pushDirectory("example-agent")).createDirectories();
    if (chdir(folder.c_str()) != 0) {
        throw std::runtime_error("cannot change to the folder " + folder);
    }
}

// The agent looks configured bundles up in the bundle folder as written, so the folder is
// expanded here, as the agent itself does for the bundles it finds there.
arvolt::core::ArvoltInitParams readBootstrap(std::string const& iniPath)
{
    arvolt::core::ArvoltInitParams params =
        arvolt::core::arvoltInitParamsFactory(iniPath.data(), static_cast<unsigned>(iniPath.size()));
    for (std::string& folder : params.ospInfo.BundleDirectory) {
        folder = Poco::Path::expand(folder);
    }
    return params;
}

// The global configuration names the broker link's status stream by the agent's id.
std::string clientIdOf(arvolt::core::ArvoltInitParams const& params)
{
    Poco::UUID uuid;
    if (!uuid.tryParse(params.clientId)) {
        throw std::runtime_error("the bootstrap file has no ClientId that is a UUID");
    }
    return uuid.toString();
}

void addPlaceholder(Arvolt& agent, std::string const& key, std::string const& value)
{
    agent.addPlaceholderValuePair(key.data(), static_cast<unsigned>(key.size()), value.data(),
                                  static_cast<unsigned>(value.size()));
}

void onStatusChanged(void const*, int& state)
{
    std::cout << "Agent state: " << state << (state == 1 ? " (running)" : " (not running)") << std::endl;
}

void printServices(Arvolt& agent)
{
    std::string line = "Services started:";
    char const* separator = " ";
    for (auto const& handle : agent.GetServiceRepo()->services()) {
        if (auto const service = handle.lock()) {
            line += separator + service->name() + " (" + service->typeName() + ")";
            separator = ", ";
        }
    }
    std::cout << line << std::endl;
}

void printHowToWatch(arvolt::example::Options const& options)
{
    std::string const broker = "-h " + options.brokerHost + " -p " + options.brokerPort;
    std::cout << "Broker: " << options.brokerHost << ":" << options.brokerPort << "\n"
              << "Watch the data:  mosquitto_sub " << broker << " -t 'example/#' -v\n"
              << "Send a command:  mosquitto_pub " << broker << " -t " << commandTopic
              << " -m '{\"Text\":\"hello\"}'" << std::endl;
}

// What /proc/self/status says of the resident memory, in kB: all of it (VmRSS), the private
// anonymous part (RssAnon), the pages of mapped files, mostly shared libraries (RssFile), and the
// most it ever was (VmHWM).
struct Resident
{
    unsigned long total = 0;
    unsigned long peak = 0;
    unsigned long anonymous = 0;
    unsigned long files = 0;
};

Resident residentMemory()
{
    Resident resident;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        unsigned long* target = key == "VmRSS:"     ? &resident.total
                                : key == "VmHWM:"   ? &resident.peak
                                : key == "RssAnon:" ? &resident.anonymous
                                : key == "RssFile:" ? &resident.files
                                                    : nullptr;
        if (target != nullptr) {
            status >> *target;
        }
        status.ignore(4096, '\n');
    }
    return resident;
}

void printSummary(DataRoad::Counts const& counts, Resident const& resident, long long startupMs)
{
    unsigned const stillStored = counts.stored > counts.delivered ? counts.stored - counts.delivered : 0;
    std::cout << "Summary:\n"
              << "  readings pushed: " << counts.pushed << "\n"
              << "  derived samples stored: " << counts.stored << "\n"
              << "  publishes acknowledged: " << counts.published << "\n"
              << "  stored records delivered: " << counts.delivered << "\n"
              << "  commands received: " << counts.received << "\n"
              << "  still stored: " << stillStored << "\n"
              << "  delivered from earlier runs: " << counts.earlier << "\n"
              << "  resident memory: " << resident.total << " kB (" << resident.anonymous << " kB private, "
              << resident.files << " kB of mapped files)\n"
              << "  peak resident memory: " << resident.peak << " kB\n"
              << "  start-up: " << startupMs << " ms" << std::endl;
}

// The signal that ended the wait, or 0 when the seconds passed first.
int waitForEnd(sigset_t const& signals, unsigned seconds)
{
    if (seconds == 0) {
        int received = 0;
        sigwait(&signals, &received);
        return received;
    }
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        auto const left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) {
            return 0;
        }
        auto const secondsLeft = std::chrono::duration_cast<std::chrono::seconds>(left);
        timespec timeout{static_cast<std::time_t>(secondsLeft.count()),
                         static_cast<long>((left - secondsLeft).count())};
        int const received = sigtimedwait(&signals, nullptr, &timeout);
        if (received > 0) {
            return received;
        }
        if (errno != EINTR && errno != EAGAIN) {
            throw std::runtime_error("cannot wait for a signal");
        }
    }
}

// Runs the sensor until the end and tells how far the data got. Everything pushed is stored before
// it is counted, so whatever the deadline leaves undelivered stays in the vault for the next run.
void runSensor(Arvolt& agent, arvolt::example::Options const& options, std::string const& clientId,
               sigset_t const& signals, long long startupMs)
{
    std::string const run = Poco::DateTimeFormatter::format(Poco::Timestamp(), "%Y-%m-%dT%H:%M:%S.%iZ");
    auto& readings = agent.GetStreamRepo()->get<arvolt::HistoryStream>("Example.Readings");
    DataRoad road(*agent.GetStreamRepo(), run, derivedTopic, clientId + linkStatusStream, deliveryStream,
                  clientId + remoteLogStream);
    arvolt::example::Sensor sensor(readings, run, road);
    sensor.start();
    if (options.seconds == 0) {
        road.say("Running. Press Ctrl-C to stop.");
    } else {
        road.say("Running for " + std::to_string(options.seconds) +
                 " seconds. Press Ctrl-C to stop earlier.");
    }
    int const signal = waitForEnd(signals, options.seconds);
    road.say(signal != 0 ? "Signal " + std::to_string(signal) + " received, shutting down."
                         : std::to_string(options.seconds) + " seconds passed, shutting down.");
    sensor.stop();
    if (!road.waitUntilDelivered(drainDeadline)) {
        road.say("Not every record reached the broker; what is left stays in " + std::string(storeFile) +
                 " and goes out in the next run.");
    }
    printSummary(road.counts(), residentMemory(), startupMs);
}

} // namespace

int main(int argc, char** argv)
{
    auto const started = std::chrono::steady_clock::now();
    arvolt::example::Options options;
    try {
        options = arvolt::example::parseOptions(argc, argv);
    } catch (std::invalid_argument const& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n" << arvolt::example::usage(argv[0]);
        return 2;
    }
    if (options.help) {
        std::cout << arvolt::example::usage(argv[0]);
        return 0;
    }
    // Blocked before the agent starts any thread, so every thread inherits the mask and the
    // signals wait for sigwait. A shell starting us in the background may have SIGINT ignored,
    // which would drop it before it is ever pending.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string iniPath = options.iniPath;
    Arvolt agent;
    arvolt::core::ArvoltInitParams params;
    std::string clientId;
    try {
        prepareEnvironment(iniPath);
        params = readBootstrap(iniPath);
        clientId = clientIdOf(params);
        addPlaceholder(agent, "{CLIENT_ID}", clientId);
        addPlaceholder(agent, "{BROKER_HOST}", options.brokerHost);
        addPlaceholder(agent, "{BROKER_PORT}", options.brokerPort);
    } catch (std::exception const& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }

    agent.StatusChanged() += Poco::delegate(&onStatusChanged);
    try {
        agent.Init(params);
    } catch (std::exception const& e) {
        std::cerr << "The agent could not start: " << e.what() << std::endl;
        return 1;
    }
    // Start-up unpacks the bundles and reads the configuration; what it freed goes back to the system
    // instead of staying in the heap for the life of the agent.
    malloc_trim(0);
    long long const startupMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::cout << "Started in " << startupMs << " ms" << std::endl;
    printServices(agent);
    printHowToWatch(options);

    std::cout << "Log: " << logFile << " in " << Poco::Path::current() << std::endl;

    int status = 0;
    try {
        runSensor(agent, options, clientId, signals, startupMs);
    } catch (std::exception const& e) {
        std::cerr << "The example failed: " << e.what() << std::endl;
        status = 1;
    }
    try {
        agent.Shutdown();
    } catch (std::exception const& e) {
        std::cerr << "Shut-down failed: " << e.what() << std::endl;
        status = 1;
    }
    agent.StatusChanged() -= Poco::delegate(&onStatusChanged);
    return status;
}
