#pragma once

#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/Path.h>
#include <Poco/Process.h>

#include <memory>
#include <string>
#include <vector>

namespace arvolt {

class ServiceDescriptor;
namespace core {
class Arvolt;
}

namespace testHelper {

// The path of "Resources/<name>" in the directory of the running executable; nothing is checked.
std::string getResourcePath(std::string const& name);

// The instance of that name (ServiceNotFoundException when there is none); empty when the agent
// is not running.
std::weak_ptr<ServiceDescriptor> getServicesByName(std::string const& name, core::Arvolt& agent);
// The live instances of that service type, in repository order; empty when the agent is not running.
std::vector<std::weak_ptr<ServiceDescriptor>> getServicesByType(std::string const& type, core::Arvolt& agent);
// The "ClientId" of the "BaseClientInfo" stream; Poco::IllegalStateException when the agent has no
// such stream, SampleNotFoundException while it is empty.
std::string getClientId(core::Arvolt& agent);

// Starts the program directly, without a shell, with the test's own standard streams.
Poco::ProcessHandle callShell(std::string const& program, std::vector<std::string> const& arguments,
                              std::string const& directory);

// Creates or truncates the file and writes the content; the file stream's exception when it
// cannot be opened.
void createFile(std::string const& path, std::string const& content);
// Truncates the file and writes a marker at offset 5, so that it no longer holds what it held.
int temperFile(std::string const& path);
// Removes the file when it exists.
void deleteFile(std::string const& path);
// Whether the file can be opened for reading.
bool fileExists(std::string const& path);

// The root logger, writing into that file at that level; replaces its channel on every call.
Poco::Logger& getLogger(std::string const& path, int level);
Poco::Logger& getLogger(std::string const& path, Poco::Message::Priority level);

// Interrupts the own process, then reads one integer from standard input; call it only in a child
// process.
void waitforTerminationRequest();

std::string getDefaultBundleDirectory();
std::string getDefaultCodeCacheDirectory();

// "<directory of the executable>/OutputPath/<executable's base name>", created with its parents
// when asked.
Poco::Path getTestOutputPath(bool create);

} // namespace testHelper
} // namespace arvolt
