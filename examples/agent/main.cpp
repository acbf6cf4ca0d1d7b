// The smallest embedding program: starts the agent from a bootstrap INI file, shows what it holds,
// and shuts it down on Ctrl-C or SIGTERM.
//
//   agent-example <bootstrap.ini>
//
// It runs in the build folder it was built into, where the example's bundle lies.

#include <arvolt/core/Arvolt.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/utils/RelativeToExe.h>

#include <Poco/Delegate.h>
#include <Poco/Path.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using arvolt::core::Arvolt;
using arvolt::core::serialization::NodeRef;

// The example's configuration names the folder of the INI file through ARVOLT_EXAMPLE_DIR and
// everything else relative to the build folder, which becomes the working directory.
void prepareEnvironment(std::string& iniPath)
{
    Poco::Path ini(iniPath);
    ini.makeAbsolute();
    iniPath = ini.toString();
    setenv("ARVOLT_EXAMPLE_DIR", ini.parent().toString().c_str(), 0);
    std::string const build = Poco::Path(arvolt::relativeToExe("..")).makeDirectory().toString();
    if (chdir(build.c_str()) != 0) {
        throw std::runtime_error("cannot change to the build folder " + build);
    }
}

void onStatusChanged(void const*, int& state)
{
    std::cout << "Agent state: " << state << (state == 1 ? " (running)" : " (not running)") << std::endl;
}

std::string latestSample(arvolt::core::streamcore::StreamRepository const& streams, std::string const& path)
{
    auto const* history = streams.getPtr<arvolt::HistoryStream>(path);
    if (history == nullptr || history->empty()) {
        return "";
    }
    arvolt::core::streamcore::Sample const sample = history->getLatest();
    std::string text;
    auto const* type = sample.GetStreamType();
    for (std::uint16_t entry = 0; entry < type->GetNumEntries(); ++entry) {
        std::string const value = type->GetType(entry) == arvolt::BaseType::String
                                      ? sample.GetString(entry)
                                      : arvolt::core::streamcore::ToString(&sample, entry, 0);
        text += (entry == 0 ? "  " : ", ") + type->getEntry(entry).name + "=" + value;
    }
    return text;
}

// Walks the repository's own section form, which names every group and stream.
void printGroup(arvolt::core::streamcore::StreamRepository const& streams, NodeRef group,
                std::string const& prefix)
{
    for (NodeRef const& stream : group["Streams"].GetNodes()) {
        std::string const path = prefix + stream["Name"].GetValue();
        std::cout << "  " << path << " : " << stream["Type"].GetValue() << " "
                  << stream["TypeVersion"].GetValue() << latestSample(streams, path) << "\n";
    }
    for (NodeRef const& sub : group["Groups"].GetNodes()) {
        printGroup(streams, sub, prefix + sub["Name"].GetValue() + streams.groupSeparator());
    }
}

void printStreams(arvolt::core::streamcore::StreamRepository const& streams)
{
    arvolt::core::serialization::XmlArchive section("StreamRepository");
    NodeRef root = section.GetRoot();
    streams.Serialize(arvolt::core::serialization::Serializer<NodeRef>(), root);
    std::cout << "Streams:\n";
    printGroup(streams, section["Group"], "");
}

int waitForTerminationSignal(sigset_t const& signals)
{
    int received = 0;
    sigwait(&signals, &received);
    return received;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <bootstrap.ini>\n";
        return 2;
    }
    // Blocked before the agent starts any thread, so every thread inherits the mask and the
    // signals wait for sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string iniPath = argv[1];
    try {
        prepareEnvironment(iniPath);
    } catch (std::exception const& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }

    Arvolt agent;
    agent.StatusChanged() += Poco::delegate(&onStatusChanged);
    try {
        agent.Init(iniPath.data(), static_cast<unsigned>(iniPath.size()));
    } catch (std::exception const& e) {
        std::cerr << "The agent could not start: " << e.what() << std::endl;
        return 1;
    }

    std::cout << "State: " << static_cast<int>(agent.GetState()) << "\n";
    printStreams(*agent.GetStreamRepo());
    std::cout << "Running. Press Ctrl-C to stop." << std::endl;

    int const signal = waitForTerminationSignal(signals);
    std::cout << "Signal " << signal << " received, shutting down." << std::endl;
    int status = 0;
    try {
        agent.Shutdown();
    } catch (std::exception const& e) {
        std::cerr << "Shut-down failed: " << e.what() << std::endl;
        status = 1;
    }
    agent.StatusChanged() -= Poco::delegate(&onStatusChanged);
    return status;
}
