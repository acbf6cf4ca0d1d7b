/*
 * Gathers independent helpers for tests: looking up an agent's services and client id, writing and
 * deleting files, launching programs, logging to a file and finding folders beside the running
 * executable. The service lookups give an empty result unless the agent is in its running state,
 * while getClientId throws if the agent has no client info stream.
 */
#include <arvolt/mockyard/TestHelper.h>

#include <arvolt/core/Arvolt.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/utils/RelativeToExe.h>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/FormattingChannel.h>
#include <Poco/PatternFormatter.h>
#include <Poco/SimpleFileChannel.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>

namespace arvolt {
namespace testHelper {

namespace {

bool running(core::Arvolt& agent)
{
    return agent.GetState() == core::ArvoltState::Running;
}

std::string modulePath()
{
    std::vector<char> buffer(512);
    for (;;) {
        ssize_t const length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            throw Poco::SystemException("cannot read /proc/self/exe", errno);
        }
        // readlink cuts a long path without an error, so a full buffer may hold only part of it.
        // With 512 bytes a length of 511 is accepted, whereas 512 leads to another try with 1024.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return length == 0 ? std::string("Could not determine module path!")
                               : std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string getResourcePath(std::string const& name)
{
    return relativeToExe("Resources/" + name);
}

std::weak_ptr<ServiceDescriptor> getServicesByName(std::string const& name, core::Arvolt& agent)
{
    if (!running(agent)) {
        return {};
    }
    return agent.GetServiceRepo()->service(name);
}

std::vector<std::weak_ptr<ServiceDescriptor>> getServicesByType(std::string const& type, core::Arvolt& agent)
{
    std::vector<std::weak_ptr<ServiceDescriptor>> found;
    if (!running(agent)) {
        return found;
    }
    for (auto const& handle : agent.GetServiceRepo()->services()) {
        // The repository hands out weak pointers, and a service that is gone locks to null and is
        // left out. The result is weak too, so callers must lock each entry again.
        auto const descriptor = handle.lock();
        if (descriptor && descriptor->typeName() == type) {
            found.push_back(handle);
        }
    }
    return found;
}

std::string getClientId(core::Arvolt& agent)
{
    HistoryStream const* stream = agent.clientInfoStream();
    if (stream == nullptr) {
        throw Poco::IllegalStateException("The agent has no BaseClientInfo stream; it is not started.");
    }
    core::streamcore::Sample const latest = stream->getLatest();
    return latest.GetString(latest.EntryId("ClientId"));
}

Poco::ProcessHandle callShell(std::string const& program, std::vector<std::string> const& arguments,
                              std::string const& directory)
{
    return Poco::Process::launch(program, arguments, directory);
}

void createFile(std::string const& path, std::string const& content)
{
    Poco::FileOutputStream out(path, std::ios::out | std::ios::trunc);
    out << content;
    out.close();
}

int temperFile(std::string const& path)
{
    static char const marker[] = "##$%#%#^#^##&#&# file tempered##";
    Poco::FileOutputStream out(path, std::ios::out | std::ios::trunc);
    // The old content is already gone through truncation. Starting at offset 5 leaves five zero
    // bytes before the 32 characters of the marker, so the file ends up 37 bytes long.
    out.seekp(5);
    out.write(marker, sizeof marker - 1);
    out.close();
    return 0;
}

void deleteFile(std::string const& path)
{
    Poco::File file(path);
    // A missing file is no error. The removal is not recursive, so a folder with content is not
    // deleted.
    if (file.exists()) {
        file.remove(false);
    }
}

bool fileExists(std::string const& path)
{
    // Tests whether the path can be opened for reading, so a file without read permission counts
    // as missing.
    return std::ifstream(path).is_open();
}

Poco::Logger& getLogger(std::string const& path, int level)
{
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter);
    formatter->setProperty("pattern", "%Y-%m-%d %H:%M:%S.%i [%s] [%p]: %t");
    Poco::AutoPtr<Poco::SimpleFileChannel> file(new Poco::SimpleFileChannel);
    file->setProperty("path", path);
    Poco::AutoPtr<Poco::FormattingChannel> channel(new Poco::FormattingChannel(formatter, file));
    // This changes the root logger. Loggers created later inherit its level and channel, while
    // those that exist already keep their own.
    Poco::Logger& root = Poco::Logger::get("");
    root.setLevel(level);
    // The logger takes its own reference to the channel, which therefore outlives the local
    // pointers.
    root.setChannel(channel);
    return root;
}

Poco::Logger& getLogger(std::string const& path, Poco::Message::Priority level)
{
    return getLogger(path, static_cast<int>(level));
}

void waitforTerminationRequest()
{
    std::cout << "waiting for user interrupt..." << std::flush;
    // The process asks itself to terminate, which is an interrupt signal on POSIX. If it carries
    // on, the read below blocks until there is input or the input ends.
    Poco::Process::requestTermination(Poco::Process::id());
    int answer = 0;
    std::cin >> answer;
}

std::string getDefaultBundleDirectory()
{
    return "bundles";
}

std::string getDefaultCodeCacheDirectory()
{
    return "codeCache";
}

// For an executable /work/FooTest the result is the folder /work/OutputPath/FooTest/, so each test
// program has its own.
Poco::Path getTestOutputPath(bool create)
{
    Poco::Path const module(modulePath());
    Poco::Path result(module.parent());
    result.pushDirectory("OutputPath");
    result.pushDirectory(module.getBaseName());
    if (create) {
        // Creates missing parents as well and accepts a folder that exists.
        Poco::File(result).createDirectories();
    }
    return result;
}

} // namespace testHelper
} // namespace arvolt
