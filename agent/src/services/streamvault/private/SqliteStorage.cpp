#include "SqliteStorage.h"

#include "SqliteFile.h"

#include <arvolt/sealkit/CipherUtil.h>

#include <Poco/Data/LOB.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/NumberFormatter.h>
#include <Poco/String.h>
#include <Poco/Thread.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

using namespace Poco::Data::Keywords;

namespace arvolt {

char const* const SqliteStorage::PROPERTIES_TABLE_NAME = "__arvolt_properties";
char const* const SqliteStorage::PROPERTY_SCHEMA_VERSION_NAME = "schema-version";
char const* const SqliteStorage::PROPERTY_DATA_SCHEMA_VERSION_NAME = "data-version";
char const* const SqliteStorage::PROPERTY_ENCRYPTION_STATUS_NAME = "encryption-status";
char const* const SqliteStorage::TABLE_ID_COLUMN = "id";
char const* const SqliteStorage::TABLE_KEY_COLUMN = "key";
char const* const SqliteStorage::TABLE_METADATA_COLUMN = "metadata";
char const* const SqliteStorage::TABLE_DATA_COLUMN = "data";

namespace {

// The marker whose encryption tells that a table was written encrypted.
char const* const encryptionMarker = "arvolt-encrypted-table";
char const* const schemaConfirmationFailed = "Unknown error during database schema confirmation";

// A table name as an SQL identifier that no character of the name can end.
std::string quoted(std::string const& name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::string propertiesOf(std::string const& table)
{
    return table + SqliteStorage::PROPERTIES_TABLE_NAME;
}

// A statement that the C library could not compile, with its result code.
class CompileFailure : public std::runtime_error
{
public:
    CompileFailure(int code, std::string const& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A statement of the C library, compiled once; finalized when it goes.
class CompiledStatement
{
public:
    CompiledStatement(sqlite3* db, std::string const& sql)
    {
        int const rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr);
        if (rc != SQLITE_OK) {
            std::string const message = sqlite3_errmsg(db);
            sqlite3_finalize(statement_);
            throw CompileFailure(rc, message);
        }
    }
    ~CompiledStatement() { sqlite3_finalize(statement_); }
    CompiledStatement(CompiledStatement const&) = delete;
    CompiledStatement& operator=(CompiledStatement const&) = delete;

    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Empty bytes are bound as NULL, as the Poco binding binds an empty BLOB.
void bindBytes(sqlite3_stmt* statement, int index, std::vector<unsigned char> const& bytes)
{
    sqlite3_bind_blob(statement, index, bytes.empty() ? nullptr : bytes.data(),
                      static_cast<int>(bytes.size()), SQLITE_STATIC);
}

void bindText(sqlite3_stmt* statement, int index, std::string const& text)
{
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

std::vector<unsigned char> columnBytes(sqlite3_stmt* row, int column)
{
    auto const* bytes = static_cast<unsigned char const*>(sqlite3_column_blob(row, column));
    return std::vector<unsigned char>(bytes, bytes + sqlite3_column_bytes(row, column));
}

Poco::Data::BLOB blobOf(std::vector<unsigned char> const& bytes)
{
    return Poco::Data::BLOB(bytes);
}

} // namespace

// A Poco statement compiles its SQL again on every execution, which cost more than the queue
// operations themselves.
struct SqliteStorage::Compiled
{
    Compiled(sqlite3* db, std::string const& table)
        : begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT"),
          insert(db, "INSERT INTO " + table + " (\"key\", \"metadata\", \"data\") VALUES (?, ?, ?)"),
          select(db, "SELECT \"id\", \"metadata\", \"data\" FROM " + table +
                         " WHERE \"key\" = ? ORDER BY \"id\" LIMIT ?"),
          // The first n rows of the key: those up to the n-th id (all of them when there are
          // fewer), deleted as one range of the index instead of row by row from a list.
          remove(db, "DELETE FROM " + table +
                         " WHERE \"key\" = ?1 AND \"id\" <= COALESCE((SELECT \"id\" FROM " + table +
                         " WHERE \"key\" = ?1 ORDER BY \"id\" LIMIT 1 OFFSET ?2 - 1), " +
                         std::to_string(std::numeric_limits<sqlite3_int64>::max()) + ")"),
          next(db, "SELECT \"id\" FROM " + table + " WHERE \"key\" = ? ORDER BY \"id\" LIMIT 1 OFFSET ?"),
          count(db, "SELECT COUNT(*) FROM " + table + " WHERE \"key\" = ?")
    {
    }

    CompiledStatement begin;
    CompiledStatement commit;
    CompiledStatement insert;
    CompiledStatement select;
    CompiledStatement remove;
    CompiledStatement next;
    CompiledStatement count;
};

SqliteStorage::SqliteStorage(Poco::Logger& logger, std::string const& name, std::string const& fileName,
                             std::uint8_t schemaVersion, std::uint8_t dataVersion,
                             std::shared_ptr<CipherUtil> cipher, unsigned busyTimeout,
                             std::uint8_t autoVacuum, unsigned lockTimeout, SetAsideHandler onSetAside)
    : cipher_(std::move(cipher)), tableName_(encryptKey(name)), streamName_(name), logger_(logger),
      fileName_(fileName), schemaVersion_(schemaVersion), dataVersion_(dataVersion),
      busyTimeout_(busyTimeout), autoVacuum_(autoVacuum), session_("SQLite", fileName, 60),
      lockTimeout_(lockTimeout), onSetAside_(std::move(onSetAside)), file_(SqliteFile::of(fileName)),
      fileGeneration_(file_->generation())
{
    if (tableName_ == PROPERTIES_TABLE_NAME)
        throw std::invalid_argument("'" + tableName_ + "' is a reserved table name");
    try {
        prepare();
    } catch (StorageDamagedException const&) {
        // Set aside and prepared afresh already, unless the fresh file failed too.
        if (generation_ == 0)
            throw;
    }
}

void SqliteStorage::prepare()
{
    run("PRAGMA auto_vacuum = " + std::to_string(autoVacuum_));
    run("PRAGMA busy_timeout = " + std::to_string(busyTimeout_));
    useWriteAheadLog();
    run("PRAGMA synchronous = FULL");
    validDbVersionOrThrow(schemaVersion_);
    if (!validateTable(dataVersion_)) {
        std::string version;
        std::string status;
        std::string const properties = propertiesOf(tableName_);
        run([&](Poco::Data::Statement& s) {
            s << "SELECT value FROM " + quoted(properties) + " WHERE key = ?",
                useRef(PROPERTY_DATA_SCHEMA_VERSION_NAME), into(version);
        });
        run([&](Poco::Data::Statement& s) {
            s << "SELECT value FROM " + quoted(properties) + " WHERE key = ?",
                useRef(PROPERTY_ENCRYPTION_STATUS_NAME), into(status);
        });
        setAside(version, status, dataVersion_);
        if (!validateTable(dataVersion_))
            throw std::runtime_error(schemaConfirmationFailed);
    }
    run("CREATE TABLE IF NOT EXISTS " + quoted(tableName_) +
        " (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"key\" TEXT, \"metadata\" BLOB, \"data\" BLOB)");
    run("CREATE INDEX IF NOT EXISTS " + quoted(tableName_ + "__arvolt_key_id") + " ON " + quoted(tableName_) +
        " (\"key\", \"id\")");
    if (cipher_) {
        warnAboutPlainTable();
        warnAboutOtherPassphrase();
    }
}

// The mode is a property of the file: the first store converts an existing file, the others
// find it converted. Switching needs the file to itself; while another connection holds it, the
// file stays as it is.
void SqliteStorage::useWriteAheadLog()
{
    std::string mode;
    try {
        Poco::Data::Statement statement(session_);
        statement << "PRAGMA journal_mode = WAL", into(mode);
        statement.execute();
    } catch (Poco::Data::DataException const& e) {
        mode = e.displayText();
    }
    if (Poco::icompare(mode, "wal") != 0 && logger_.warning())
        logger_.warning(Poco::format("Stream \"%s\": the file \"%s\" could not be switched to write-ahead "
                                     "logging and stays in its journal mode (%s)",
                                     streamName_, fileName_, mode));
}

SqliteStorage::~SqliteStorage() = default;

std::string const& SqliteStorage::tableName() const
{
    return tableName_;
}

bool SqliteStorage::executeTempFailure(Poco::Logger& logger, std::string const& tableName,
                                       Poco::Data::Statement& statement)
{
    unsigned rows = 0;
    return executeTempFailure(logger, tableName, statement, rows);
}

bool SqliteStorage::executeTempFailure(Poco::Logger& logger, std::string const& tableName,
                                       Poco::Data::Statement& statement, unsigned& rows)
{
    try {
        rows = static_cast<unsigned>(statement.execute());
        return true;
    } catch (Poco::Data::SQLite::DBLockedException const& e) {
        if (logger.warning())
            logger.warning("Could not temporarily access database table \"" + tableName +
                           "\": " + e.message());
    } catch (Poco::Data::SQLite::TableLockedException const& e) {
        if (logger.warning())
            logger.warning("Could not temporarily access database table \"" + tableName +
                           "\": " + e.message());
    } catch (Poco::Data::SQLite::CorruptImageException const& e) {
        throw StorageDamagedException(e.displayText());
    } catch (Poco::Data::DataException const& e) {
        if (e.message().find("file is not a database") != std::string::npos)
            throw StorageDamagedException(e.displayText());
        throw StorageErrorException(e.displayText());
    }
    return false;
}

unsigned SqliteStorage::run(Build const& build) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    followFile();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockTimeout_);
    long pause = 1;
    for (;;) {
        unsigned rows = 0;
        try {
            Poco::Data::Statement statement(session_);
            build(statement);
            if (executeTempFailure(logger_, tableName_, statement, rows))
                return rows;
        } catch (StorageDamagedException const& e) {
            if (reopening_)
                throw;
            setFileAside(e.what());
            throw StorageDamagedException("The damaged file \"" + fileName_ +
                                          "\" was set aside: " + e.what());
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw StorageErrorException("Database table \"" + tableName_ + "\" stayed locked for " +
                                        std::to_string(lockTimeout_) + " ms");
        Poco::Thread::sleep(pause);
        pause = std::min(100L, pause * 2);
    }
}

SqliteStorage::Compiled& SqliteStorage::compiled() const
{
    followFile();
    if (!compiled_) {
        int code = SQLITE_OK;
        std::string message;
        try {
            compiled_ = std::make_unique<Compiled>(Poco::Data::SQLite::Utility::dbHandle(session_),
                                                   quoted(tableName_));
        } catch (CompileFailure const& e) {
            code = e.code();
            message = e.what();
        }
        // Outside the catch: the statements compiled before the failure are finalized by now, and a
        // damaged file can be closed.
        if (code != SQLITE_OK)
            failed(code, message);
    }
    return *compiled_;
}

void SqliteStorage::failed(int code, std::string const& message) const
{
    int const primary = code & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        setFileAside(message);
        throw StorageDamagedException("The damaged file \"" + fileName_ + "\" was set aside: " + message);
    }
    throw StorageErrorException(message);
}

void SqliteStorage::runCompiled(sqlite3_stmt* statement, RowReader const& read,
                                std::function<void()> const& restart) const
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockTimeout_);
    long pause = 1;
    for (;;) {
        int rc = sqlite3_step(statement);
        for (; rc == SQLITE_ROW; rc = sqlite3_step(statement))
            if (read)
                read(statement);
        std::string const message =
            rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(sqlite3_db_handle(statement)));
        sqlite3_reset(statement);
        if (message.empty())
            return;
        int const primary = rc & 0xFF;
        if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED)
            failed(rc, message);
        if (logger_.warning())
            logger_.warning("Could not temporarily access database table \"" + tableName_ + "\": " + message);
        if (std::chrono::steady_clock::now() >= deadline)
            throw StorageErrorException("Database table \"" + tableName_ + "\" stayed locked for " +
                                        std::to_string(lockTimeout_) + " ms");
        Poco::Thread::sleep(pause);
        pause = std::min(100L, pause * 2);
        if (restart)
            restart();
    }
}

unsigned SqliteStorage::run(std::string const& sql) const
{
    return run([&](Poco::Data::Statement& s) { s << sql; });
}

unsigned SqliteStorage::generation() const
{
    return generation_;
}

// Opens the file anew and prepares it as the constructor does; the caches see a new generation.
void SqliteStorage::open() const
{
    compiled_.reset();
    session_ = Poco::Data::Session("SQLite", fileName_, 60);
    fileGeneration_ = file_->generation();
    reopening_ = true;
    try {
        const_cast<SqliteStorage*>(this)->prepare();
    } catch (...) {
        reopening_ = false;
        ++generation_;
        throw;
    }
    reopening_ = false;
    ++generation_;
}

// SQLite deletes a write-ahead log by its name when the last connection closes, which after a
// rename is the fresh file's log.
void SqliteStorage::closeKeepingJournal() const
{
    compiled_.reset();
    if (sqlite3* db = Poco::Data::SQLite::Utility::dbHandle(session_)) {
        int keep = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    }
    session_.close();
}

// Another store of this process set the file aside: move to the fresh one.
void SqliteStorage::followFile() const
{
    if (reopening_ || file_->generation() == fileGeneration_)
        return;
    closeKeepingJournal();
    if (logger_.information())
        logger_.information("Stream \"" + streamName_ + "\" moves to the fresh file \"" + fileName_ + "\"");
    open();
}

void SqliteStorage::setFileAside(std::string const& reason) const
{
    std::lock_guard<std::mutex> fileLock(file_->mutex());
    if (file_->generation() != fileGeneration_) {
        followFile();
        return;
    }
    closeKeepingJournal();
    std::string const aside = file_->setAside();
    std::string const message =
        Poco::format("Stream \"%s\": the file \"%s\" is damaged (%s); it was renamed \"%s\" and a fresh "
                     "file opened in its place",
                     streamName_, fileName_, reason, aside);
    logger_.error(message);
    open();
    if (onSetAside_)
        onSetAside_(message);
}

// After some failures (a full disk) SQLite has rolled the transaction back itself.
void SqliteStorage::rollbackIfOpen() const
{
    sqlite3* db = Poco::Data::SQLite::Utility::dbHandle(session_);
    if (db == nullptr || sqlite3_get_autocommit(db) != 0)
        return;
    try {
        Poco::Data::Statement rollback(session_);
        rollback << "ROLLBACK";
        rollback.execute();
    } catch (std::exception const& e) {
        logger_.error("Could not roll back on table \"" + tableName_ + "\": " + e.what());
    }
}

void SqliteStorage::validDbVersionOrThrow(std::uint8_t schemaVersion)
{
    if (schemaVersion != 2)
        throw InvalidDatabaseVersionException("Database schema version mismatched. Please contact support.");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string const table = quoted(PROPERTIES_TABLE_NAME);
    run("CREATE TABLE IF NOT EXISTS " + table + " (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)");
    std::string const version = std::to_string(schemaVersion);
    run([&](Poco::Data::Statement& s) {
        s << "INSERT OR IGNORE INTO " + table + " (\"key\", \"value\") VALUES (?, ?)",
            useRef(PROPERTY_SCHEMA_VERSION_NAME), useRef(version);
    });
    std::vector<std::string> values;
    run([&](Poco::Data::Statement& s) {
        s << "SELECT \"value\" FROM " + table + " WHERE \"key\" = ?", useRef(PROPERTY_SCHEMA_VERSION_NAME),
            into(values);
    });
    if (values.size() != 1)
        throw std::runtime_error(schemaConfirmationFailed);
    if (values[0] != "2")
        throw InvalidDatabaseVersionException("Database schema version mismatched");
}

std::string SqliteStorage::encryptionStatus() const
{
    return cipher_ ? cipher_->encryptString(encryptionMarker) : std::string();
}

bool SqliteStorage::validateTable(std::uint8_t dataVersion)
{
    std::string const table = quoted(propertiesOf(tableName_));
    std::string const version = std::to_string(dataVersion);
    std::string const status = encryptionStatus();
    run("CREATE TABLE IF NOT EXISTS " + table + " (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)");
    run([&](Poco::Data::Statement& s) {
        s << "INSERT OR IGNORE INTO " + table + " (\"key\", \"value\") VALUES (?, ?)",
            useRef(PROPERTY_DATA_SCHEMA_VERSION_NAME), useRef(version);
    });
    run([&](Poco::Data::Statement& s) {
        s << "INSERT OR IGNORE INTO " + table + " (\"key\", \"value\") VALUES (?, ?)",
            useRef(PROPERTY_ENCRYPTION_STATUS_NAME), useRef(status);
    });
    std::vector<std::string> keys;
    std::vector<std::string> values;
    run([&](Poco::Data::Statement& s) {
        s << "SELECT \"key\", \"value\" FROM " + table + " WHERE \"key\" = ? OR \"key\" = ?",
            useRef(PROPERTY_DATA_SCHEMA_VERSION_NAME), useRef(PROPERTY_ENCRYPTION_STATUS_NAME), into(keys),
            into(values);
    });
    if (keys.size() != 2)
        throw std::runtime_error(schemaConfirmationFailed);
    bool valid = true;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == PROPERTY_DATA_SCHEMA_VERSION_NAME)
            valid = valid && values[i] == version;
        else
            valid = valid && values[i] == status;
    }
    return valid;
}

bool SqliteStorage::tableExists(std::string const& name) const
{
    int count = 0;
    run([&](Poco::Data::Statement& s) {
        s << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", useRef(name),
            into(count);
    });
    return count > 0;
}

unsigned SqliteStorage::rowCount(std::string const& table) const
{
    if (!tableExists(table))
        return 0;
    Poco::UInt64 count = 0;
    run([&](Poco::Data::Statement& s) { s << "SELECT COUNT(*) FROM " + quoted(table), into(count); });
    return static_cast<unsigned>(count);
}

// Records written under another data version or encryption setting are kept, renamed aside,
// rather than dropped.
void SqliteStorage::setAside(std::string const& storedVersion, std::string const& storedStatus,
                             std::uint8_t dataVersion)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    unsigned const rows = rowCount(tableName_);
    std::string aside;
    for (unsigned n = 1;; ++n) {
        aside = tableName_ + "__arvolt_old_" + std::to_string(n);
        if (!tableExists(aside) && !tableExists(propertiesOf(aside)))
            break;
    }
    run("DROP INDEX IF EXISTS " + quoted(tableName_ + "__arvolt_key_id"));
    if (tableExists(tableName_))
        run("ALTER TABLE " + quoted(tableName_) + " RENAME TO " + quoted(aside));
    run("ALTER TABLE " + quoted(propertiesOf(tableName_)) + " RENAME TO " + quoted(propertiesOf(aside)));
    auto describe = [](std::string const& status) { return status.empty() ? "off" : "on"; };
    logger_.error(Poco::format(
        "Stream \"%s\" was stored with data version \"%s\" and encryption %s, expected data "
        "version \"%u\" and encryption %s; its %u records were kept in table \"%s\"",
        streamName_, storedVersion, std::string(describe(storedStatus)), static_cast<unsigned>(dataVersion),
        std::string(describe(encryptionStatus())), rows, aside));
}

void SqliteStorage::warnAboutPlainTable()
{
    if (streamName_ == tableName_ || !tableExists(streamName_))
        return;
    unsigned const rows = rowCount(streamName_);
    if (logger_.warning())
        logger_.warning(
            Poco::format("Stream \"%s\" has a table of %u unencrypted records that is not read while "
                         "encryption is on",
                         streamName_, rows));
}

// A wrong passphrase finds a table of its own, empty, beside those written under the right one.
void SqliteStorage::warnAboutOtherPassphrase()
{
    std::vector<std::string> names;
    run([&](Poco::Data::Statement& s) {
        names.clear();
        s << "SELECT name FROM sqlite_master WHERE type = 'table'", into(names);
    });
    std::string const suffix = PROPERTIES_TABLE_NAME;
    std::string const own = encryptionStatus();
    unsigned rows = 0;
    unsigned tables = 0;
    for (auto const& name : names) {
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string const queue = name.substr(0, name.size() - suffix.size());
        if (queue == tableName_)
            continue;
        std::vector<std::string> status;
        run([&](Poco::Data::Statement& s) {
            status.clear();
            s << "SELECT \"value\" FROM " + quoted(name) + " WHERE \"key\" = ?",
                useRef(PROPERTY_ENCRYPTION_STATUS_NAME), into(status);
        });
        if (status.size() != 1 || status[0].empty() || status[0] == own)
            continue;
        unsigned const count = rowCount(queue);
        if (count == 0)
            continue;
        rows += count;
        ++tables;
    }
    if (tables > 0 && logger_.warning())
        logger_.warning(
            Poco::format("Stream \"%s\" does not read the %u records of %u tables of the file that "
                         "were encrypted with another passphrase",
                         streamName_, rows, tables));
}

std::string SqliteStorage::encryptKey(std::string const& key) const
{
    return cipher_ ? cipher_->encryptString(key) : key;
}

// Encrypted once per key: the queue operations ask for it on every block.
std::string const& SqliteStorage::storedKeyOf(std::string const& key) const
{
    auto found = storedKeys_.find(key);
    if (found == storedKeys_.end())
        found = storedKeys_.emplace(key, encryptKey(key)).first;
    return found->second;
}

Storage::Record SqliteStorage::encryptRecord(Record const& record) const
{
    if (!cipher_)
        return record;
    return Record{cipher_->encryptBlob(record.metadata), cipher_->encryptBlob(record.data), record.id};
}

Storage::Record SqliteStorage::decryptRecord(Record const& record) const
{
    if (!cipher_)
        return record;
    return Record{cipher_->decryptBlob(record.metadata), cipher_->decryptBlob(record.data), record.id};
}

void SqliteStorage::pushBackInternal(std::string const& key, Record const& record)
{
    std::string const storedKey = encryptKey(key);
    Record const stored = encryptRecord(record);
    Poco::Data::BLOB metadata = blobOf(stored.metadata);
    Poco::Data::BLOB data = blobOf(stored.data);
    run([&](Poco::Data::Statement& s) {
        s << "INSERT INTO " + quoted(tableName_) + " (\"key\", \"metadata\", \"data\") VALUES (?, ?, ?)",
            useRef(storedKey), useRef(metadata), useRef(data);
    });
}

void SqliteStorage::pushBack(std::string const& key, Record const& record)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pushBackInternal(key, record);
}

void SqliteStorage::pushBack(std::string const& key, std::vector<Record> const& records)
{
    if (records.empty())
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The key encrypted once for all rows.
    std::string const& storedKey = storedKeyOf(key);
    Compiled& statements = compiled();
    runCompiled(statements.begin.get());
    try {
        sqlite3_stmt* insert = statements.insert.get();
        bindText(insert, 1, storedKey);
        for (auto const& record : records) {
            Record encrypted;
            if (cipher_)
                encrypted = encryptRecord(record);
            Record const& stored = cipher_ ? encrypted : record;
            bindBytes(insert, 2, stored.metadata);
            bindBytes(insert, 3, stored.data);
            runCompiled(insert);
        }
        runCompiled(statements.commit.get());
    } catch (...) {
        rollbackIfOpen();
        throw;
    }
}

std::vector<Storage::Record> SqliteStorage::readFront(std::string const& key, std::uint32_t n) const
{
    std::string const& storedKey = storedKeyOf(key);
    sqlite3_stmt* select = compiled().select.get();
    bindText(select, 1, storedKey);
    sqlite3_bind_int64(select, 2, n);
    std::vector<Record> records;
    runCompiled(
        select,
        [&records](sqlite3_stmt* row) {
            records.push_back(Record{columnBytes(row, 1), columnBytes(row, 2), sqlite3_column_int64(row, 0)});
        },
        [&records] { records.clear(); });
    return records;
}

std::vector<Storage::Record> SqliteStorage::front(std::string const& key, std::uint32_t n) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<Record> result;
    if (n == 0)
        return result;
    // A row that does not decrypt is set aside and the block read again without it.
    for (;;) {
        std::vector<Record> rows = readFront(key, n);
        result.clear();
        bool rejected = false;
        for (auto& row : rows) {
            try {
                result.push_back(cipher_ ? decryptRecord(row) : std::move(row));
            } catch (std::exception const& e) {
                rejectRow(key, row.id, std::string("it does not decrypt: ") + e.what());
                rejected = true;
                break;
            }
        }
        if (!rejected)
            return result;
    }
}

Storage::Record SqliteStorage::front(std::string const& key) const
{
    std::vector<Record> records = front(key, 1);
    if (records.empty())
        throw StorageEmptyException("No records for key \"" + encryptKey(key) + "\"");
    return records.front();
}

unsigned SqliteStorage::popFront(std::string const& key, std::uint32_t n)
{
    if (n == 0)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string const& storedKey = storedKeyOf(key);
    sqlite3_stmt* remove = compiled().remove.get();
    bindText(remove, 1, storedKey);
    sqlite3_bind_int64(remove, 2, n);
    runCompiled(remove);
    return static_cast<unsigned>(sqlite3_changes(sqlite3_db_handle(remove)));
}

void SqliteStorage::popFront(std::string const& key)
{
    if (popFront(key, 1) == 0)
        throw StorageEmptyException("No records for key \"" + key + "\"");
}

unsigned SqliteStorage::popAll(std::string const& key)
{
    std::string const storedKey = encryptKey(key);
    return run([&](Poco::Data::Statement& s) {
        s << "DELETE FROM " + quoted(tableName_) + " WHERE \"key\" = ?", useRef(storedKey);
    });
}

std::uint32_t SqliteStorage::recordsCount(std::string const& key)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string const& storedKey = storedKeyOf(key);
    sqlite3_stmt* count = compiled().count.get();
    bindText(count, 1, storedKey);
    sqlite3_int64 rows = 0;
    runCompiled(count, [&rows](sqlite3_stmt* row) { rows = sqlite3_column_int64(row, 0); });
    return static_cast<std::uint32_t>(rows);
}

bool SqliteStorage::moreRecordsAvailable(std::string const& key, std::uint32_t n)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string const& storedKey = storedKeyOf(key);
    sqlite3_stmt* next = compiled().next.get();
    bindText(next, 1, storedKey);
    sqlite3_bind_int64(next, 2, n);
    bool found = false;
    runCompiled(
        next, [&found](sqlite3_stmt*) { found = true; }, [&found] { found = false; });
    return found;
}

bool SqliteStorage::recordAvailable(std::string const& key)
{
    return moreRecordsAvailable(key, 0);
}

void SqliteStorage::reject(std::string const& key, std::int64_t id, std::string const& reason)
{
    rejectRow(key, id, reason);
}

void SqliteStorage::rejectRow(std::string const& key, std::int64_t id, std::string const& reason) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string const rejected = tableName_ + "__arvolt_rejected";
    run("CREATE TABLE IF NOT EXISTS " + quoted(rejected) +
        " (\"id\" INTEGER PRIMARY KEY, \"key\" TEXT, \"metadata\" BLOB, \"data\" BLOB)");
    Poco::Int64 row = id;
    run("BEGIN IMMEDIATE");
    try {
        run([&](Poco::Data::Statement& s) {
            s << "INSERT OR REPLACE INTO " + quoted(rejected) +
                     " (\"id\", \"key\", \"metadata\", \"data\") SELECT \"id\", \"key\", \"metadata\", "
                     "\"data\" FROM " +
                     quoted(tableName_) + " WHERE \"id\" = ?",
                useRef(row);
        });
        run([&](Poco::Data::Statement& s) {
            s << "DELETE FROM " + quoted(tableName_) + " WHERE \"id\" = ?", useRef(row);
        });
        run("COMMIT");
    } catch (...) {
        rollbackIfOpen();
        throw;
    }
    logger_.error(
        Poco::format("Stream \"%s\", queue \"%s\": row %Ld cannot be read (%s) and was moved to table \"%s\"",
                     streamName_, key, static_cast<Poco::Int64>(id), reason, rejected));
}

} // namespace arvolt
