#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace arvolt {

// What the stores of one process share about one database file: the number of times a damaged
// file was set aside under that name, so that every store on it moves to the fresh file, and the
// lock under which one of them does the setting aside.
class SqliteFile
{
public:
    // The one object of the file name (made absolute) in this process.
    static std::shared_ptr<SqliteFile> of(std::string const& fileName);

    explicit SqliteFile(std::string fileName);

    SqliteFile(SqliteFile const&) = delete;
    SqliteFile& operator=(SqliteFile const&) = delete;

    unsigned generation() const;
    std::mutex& mutex();
    // Renames the file and its journal files to the first free "<file>.corrupt-<n>" (nothing is
    // deleted), counts a generation and returns the new name. The caller holds mutex().
    std::string setAside();

private:
    std::string fileName_;
    std::atomic<unsigned> generation_{0};
    std::mutex mutex_;
};

} // namespace arvolt
