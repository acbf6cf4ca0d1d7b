#pragma once

#include "Storage.h"

#include <arvolt/service/ServiceForward.h>

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3_stmt;

namespace arvolt {

class CipherUtil;
class SqliteFile;

// The queues of one stream in one table of a SQLite file ("id", "key", "metadata", "data"), with
// the stream's properties table beside it and the file's shared properties table. Names, keys and
// record bytes are encrypted when a cipher is given. Both caches of a storage share one store,
// so every call is serialised here.
class SqliteStorage : public Storage
{
public:
    static char const* const PROPERTIES_TABLE_NAME;
    static char const* const PROPERTY_SCHEMA_VERSION_NAME;
    static char const* const PROPERTY_DATA_SCHEMA_VERSION_NAME;
    static char const* const PROPERTY_ENCRYPTION_STATUS_NAME;
    static char const* const TABLE_ID_COLUMN;
    static char const* const TABLE_KEY_COLUMN;
    static char const* const TABLE_METADATA_COLUMN;
    static char const* const TABLE_DATA_COLUMN;

    // Told the text of the error logged when a damaged file was set aside.
    using SetAsideHandler = std::function<void(std::string const&)>;

    // lockTimeout: how long (milliseconds) a locked statement is retried before it fails with
    // StorageErrorException. The file is kept in write-ahead-log mode with synchronous FULL, so a
    // committed transaction survives a kill or a power loss; a file that cannot be switched stays
    // in its journal mode, with a warning. A damaged file is renamed "<file>.corrupt-<n>" and a
    // fresh one opened in its place; the statement that found it fails.
    SqliteStorage(Poco::Logger& logger, std::string const& name, std::string const& fileName,
                  std::uint8_t schemaVersion, std::uint8_t dataVersion, std::shared_ptr<CipherUtil> cipher,
                  unsigned busyTimeout, std::uint8_t autoVacuum, unsigned lockTimeout = 60000,
                  SetAsideHandler onSetAside = SetAsideHandler());
    ~SqliteStorage() override;

    void pushBack(std::string const& key, Record const& record) override;
    Record front(std::string const& key) const override;
    void popFront(std::string const& key) override;
    bool recordAvailable(std::string const& key) override;
    bool moreRecordsAvailable(std::string const& key, std::uint32_t n) override;
    std::uint32_t recordsCount(std::string const& key) override;
    void pushBack(std::string const& key, std::vector<Record> const& records) override;
    std::vector<Record> front(std::string const& key, std::uint32_t n) const override;
    unsigned popFront(std::string const& key, std::uint32_t n) override;
    unsigned popAll(std::string const& key) override;
    void validDbVersionOrThrow(std::uint8_t schemaVersion) override;
    void pushBackInternal(std::string const& key, Record const& record) override;
    void reject(std::string const& key, std::int64_t id, std::string const& reason) override;
    unsigned generation() const override;

    // Runs the statement once: false when the database or a table was locked (logged as a
    // warning), StorageErrorException for any other database failure.
    static bool executeTempFailure(Poco::Logger& logger, std::string const& tableName,
                                   Poco::Data::Statement& statement);
    static bool executeTempFailure(Poco::Logger& logger, std::string const& tableName,
                                   Poco::Data::Statement& statement, unsigned& rows);

    std::string const& tableName() const;

private:
    using Build = std::function<void(Poco::Data::Statement&)>;

    // Builds and runs the statement until it is not locked, pausing a little longer each time.
    unsigned run(Build const& build) const;
    unsigned run(std::string const& sql) const;
    struct Compiled;
    using RowReader = std::function<void(sqlite3_stmt*)>;

    // The statements of the queue operations, compiled for the open file at first use (following
    // a file that another store set aside first).
    Compiled& compiled() const;
    // Steps a compiled statement (its bindings set) to its end until it is not locked, as run()
    // does, each row to read; a locked attempt is repeated from the first row after restart.
    void runCompiled(sqlite3_stmt* statement, RowReader const& read = RowReader(),
                     std::function<void()> const& restart = std::function<void()>()) const;
    // Throws for a failed statement of the C library; a damaged file is set aside first.
    [[noreturn]] void failed(int code, std::string const& message) const;
    void prepare();
    void useWriteAheadLog();
    void open() const;
    void closeKeepingJournal() const;
    void followFile() const;
    void setFileAside(std::string const& reason) const;
    void rollbackIfOpen() const;
    bool validateTable(std::uint8_t dataVersion);
    void setAside(std::string const& storedVersion, std::string const& storedStatus,
                  std::uint8_t dataVersion);
    bool tableExists(std::string const& name) const;
    unsigned rowCount(std::string const& table) const;
    void warnAboutPlainTable();
    void warnAboutOtherPassphrase();
    std::string encryptionStatus() const;
    std::string encryptKey(std::string const& key) const;
    // Under the mutex.
    std::string const& storedKeyOf(std::string const& key) const;
    Record encryptRecord(Record const& record) const;
    Record decryptRecord(Record const& record) const;
    std::vector<Record> readFront(std::string const& key, std::uint32_t n) const;
    void rejectRow(std::string const& key, std::int64_t id, std::string const& reason) const;

    std::shared_ptr<CipherUtil> cipher_;
    std::string tableName_;
    std::string streamName_;
    Poco::Logger& logger_;
    std::string fileName_;
    std::uint8_t schemaVersion_;
    std::uint8_t dataVersion_;
    unsigned busyTimeout_;
    std::uint8_t autoVacuum_;
    mutable Poco::Data::Session session_;
    // After the session: finalized before it closes.
    mutable std::unique_ptr<Compiled> compiled_;
    unsigned lockTimeout_;
    SetAsideHandler onSetAside_;
    std::shared_ptr<SqliteFile> file_;
    mutable unsigned fileGeneration_;
    mutable std::atomic<unsigned> generation_{0};
    // Set while a fresh file is prepared, which must not be set aside in turn.
    mutable bool reopening_ = false;
    mutable std::recursive_mutex mutex_;
    mutable std::map<std::string, std::string> storedKeys_;
};

} // namespace arvolt
