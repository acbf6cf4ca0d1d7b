/*
 * Owns a private working directory for building one bundle: the constructor creates it, files are
 * created in it or copied to it by name, and the destructor removes it with its contents. The
 * stored path ties these together; while it is empty there is nothing to clean up.
 */
#include <arvolt/workflowbundle/WorkflowBundleFileManager.h>
#include <arvolt/workflowbundle/WorkflowBundleNames.h>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Path.h>
#include <Poco/StreamCopier.h>

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace arvolt {

WorkflowBundleFileManager::WorkflowBundleFileManager(Poco::Logger& logger)
    : WorkflowBundleFileManager(logger, true)
{
}

WorkflowBundleFileManager::WorkflowBundleFileManager(Poco::Logger& logger, bool createDirectory)
    : _logger(&logger)
{
    // Without a directory the path stays empty until createTempDir is called, and the destructor
    // then does nothing.
    if (createDirectory) {
        createTempDir();
    }
}

WorkflowBundleFileManager::~WorkflowBundleFileManager()
{
    if (_tempDir.empty()) {
        return;
    }
    // An exception leaving a destructor would end the process, so failures are only logged.
    // Poco::Exception derives from std::exception and must be caught first for its fuller text.
    try {
        removeTempDir(_tempDir);
    } catch (Poco::Exception const& e) {
        _logger->error("Cannot delete directory '" + _tempDir + "' error:" + e.displayText());
    } catch (std::exception const& e) {
        _logger->error("Cannot delete directory '" + _tempDir + "' error:" + e.what());
    }
}

std::string WorkflowBundleFileManager::createTempDir()
{
    // mkdtemp makes a name nobody else holds and the directory with mode 0700 in one step, so no other
    // user can slip files in or read the workflow.
    std::string const pattern = Poco::Path::temp() + "workflowbundle-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        // errno is read before the logger runs, since logging may change it.
        Poco::FileException const error(std::strerror(errno), pattern);
        _logger->error("Cannot create directory '" + pattern + "' error:" + error.displayText());
        throw error;
    }
    _tempDir = name.data();
    return _tempDir;
}

void WorkflowBundleFileManager::removeTempDir(std::string const& path)
{
    try {
        // Removes the directory recursively. One that is already gone is logged and accepted,
        // while other errors go on to the caller.
        Poco::File(path).remove(true);
    } catch (Poco::FileNotFoundException const& e) {
        _logger->error("Cannot delete directory '" + path + "' error:" + e.displayText());
    }
}

std::string WorkflowBundleFileManager::createFile(std::string const& name, std::istream& content)
{
    std::string const path = concatenate(_tempDir, name);
    Poco::FileOutputStream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    Poco::StreamCopier::copyStream(content, out, 8192);
    // Closing flushes the buffer, so a write error such as a full disk can show up only now;
    // good() is therefore tested afterwards.
    out.close();
    if (!out.good()) {
        throw Poco::WriteFileException(path);
    }
    return path;
}

std::string WorkflowBundleFileManager::copyFile(std::string const& source, std::string const& name)
{
    std::string const path = concatenate(_tempDir, name);
    Poco::File(source).copyTo(path);
    return path;
}

bool WorkflowBundleFileManager::isFileReadable(std::string const& path)
{
    Poco::File const file(path);
    // The order matters: isFile and canRead throw for a path that does not exist. A directory
    // gives false.
    return file.exists() && file.isFile() && file.canRead();
}

} // namespace arvolt
