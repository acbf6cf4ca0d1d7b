#pragma once

#include <Poco/Logger.h>

#include <istream>
#include <string>

namespace arvolt {

// Owns one private working directory (mode 0700, fresh name) for the files handed to the packing
// program; the directory and everything in it go away with the manager.
class WorkflowBundleFileManager
{
public:
    // Creates the working directory.
    explicit WorkflowBundleFileManager(Poco::Logger& logger);
    // Creates the working directory only when `createDirectory` is true.
    WorkflowBundleFileManager(Poco::Logger& logger, bool createDirectory);
    virtual ~WorkflowBundleFileManager();
    WorkflowBundleFileManager(WorkflowBundleFileManager const&) = delete;
    WorkflowBundleFileManager& operator=(WorkflowBundleFileManager const&) = delete;

    // Writes `content` to `name` in the working directory and returns the full path.
    virtual std::string createFile(std::string const& name, std::istream& content);
    // Copies `source` to `name` in the working directory and returns the full path.
    virtual std::string copyFile(std::string const& source, std::string const& name);
    virtual bool isFileReadable(std::string const& path);

    // A new private directory in the system's temporary folder; its path is kept and returned.
    // Throws Poco::FileException (after logging) when it cannot be made.
    std::string createTempDir();
    // Removes `path` recursively; a directory that is already gone is logged, not thrown.
    void removeTempDir(std::string const& path);

    std::string const& tempDir() const { return _tempDir; }

private:
    std::string _tempDir;
    Poco::Logger* _logger;
};

} // namespace arvolt
