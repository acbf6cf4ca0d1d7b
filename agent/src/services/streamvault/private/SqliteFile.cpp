#include "SqliteFile.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <map>
#include <stdexcept>

namespace arvolt {

std::shared_ptr<SqliteFile> SqliteFile::of(std::string const& fileName)
{
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<SqliteFile>> registry;
    std::string const path = Poco::Path(fileName).absolute().toString();
    std::lock_guard<std::mutex> lock(registryMutex);
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    std::shared_ptr<SqliteFile> file = registry[path].lock();
    if (!file) {
        file = std::make_shared<SqliteFile>(path);
        registry[path] = file;
    }
    return file;
}

SqliteFile::SqliteFile(std::string fileName) : fileName_(std::move(fileName)) {}

unsigned SqliteFile::generation() const
{
    return generation_;
}

std::mutex& SqliteFile::mutex()
{
    return mutex_;
}

std::string SqliteFile::setAside()
{
    std::string aside;
    for (unsigned n = 1;; ++n) {
        aside = fileName_ + ".corrupt-" + std::to_string(n);
        if (!Poco::File(aside).exists() && !Poco::File(aside + "-wal").exists())
            break;
    }
    Poco::File(fileName_).renameTo(aside);
    // The journal files go with the file: a write-ahead log left behind would be read into the
    // fresh file.
    for (char const* suffix : {"-wal", "-shm", "-journal"}) {
        Poco::File journal(fileName_ + suffix);
        if (journal.exists())
            journal.renameTo(aside + suffix);
    }
    ++generation_;
    return aside;
}

} // namespace arvolt
