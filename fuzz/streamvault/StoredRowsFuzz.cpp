// Rows of a vault file on the SD card, as the read-ahead decodes them: any metadata and record
// bytes (encrypted or plain), and any values in the stream's properties table, are delivered as
// samples, set aside as unreadable rows, or refused when the file is opened; nothing else.
//
// Input: byte 0 picks the cipher (bit 0) and which property is overwritten (bits 1-2); then rows,
// each a metadata length byte, the metadata, a record length byte and the record bytes; what is left
// becomes the overwritten property's value.
#include "AgentFuzz.h"

#include <ReadAheadStorageCache.h>
#include <SqliteFile.h>
#include <SqliteStorage.h>

#include <arvolt/sealkit/CipherUtil.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Record = arvolt::Storage::Record;

constexpr std::size_t kMaxRows = 8;

struct Rig
{
    Poco::Logger& logger = []() -> Poco::Logger& {
        Poco::Data::SQLite::Connector::registerConnector();
        return agent_fuzz::quietLogger("stored_rows_fuzz");
    }();
    arvolt::testsupport::TempDir dir;
    std::string file = dir.path("vault.db");
    // The store's record of the file, kept for every run: made afresh in each, it would outlive the
    // run until the next one and make libFuzzer look for a leak after every run.
    std::shared_ptr<arvolt::SqliteFile> fileRecord = arvolt::SqliteFile::of(file);
    std::shared_ptr<arvolt::CipherUtil> cipher =
        std::make_shared<arvolt::CipherUtil>(arvolt::CipherConfig{"AES-128-ECB", "fuzz passphrase"});
    arvolt::core::streamcore::StreamTypeRepository types{logger, '.'};
    arvolt::core::streamcore::StreamType* type = nullptr;

    Rig()
    {
        type = types.Add("Reading")->Add(arvolt::utils::Version(1, 0, 0));
        type->Add("value", arvolt::BaseType::Double, 1)
            .Add("text", arvolt::BaseType::String, 0)
            .Add("flags", arvolt::BaseType::UInt8, 3);
        type->CreateOffsets();
        makeTemplates();
    }

    std::unique_ptr<arvolt::SqliteStorage> open(bool encrypted)
    {
        return std::make_unique<arvolt::SqliteStorage>(logger, "Stream", file, 2, 1,
                                                       encrypted ? cipher : nullptr, 0, 0, 1000);
    }

    // The vault file and whatever was set aside beside it: set-aside files left from earlier runs
    // would make every later set-aside look further for a free name.
    void clear() const
    {
        std::vector<std::string> names;
        for (Poco::DirectoryIterator it(dir.path()), end; it != end; ++it) {
            names.push_back(it->path());
        }
        for (std::string const& name : names) {
            Poco::File(name).remove(true);
        }
    }

    // A file written by the store with kMaxRows placeholder rows, plain and encrypted, made once:
    // every run starts from a copy instead of building the schema again.
    struct Template
    {
        std::string bytes;
        std::string table;
        std::string properties;
    };
    Template templates[2];

    void makeTemplates()
    {
        for (bool const encrypted : {false, true}) {
            clear();
            Template& made = templates[encrypted ? 1 : 0];
            {
                auto store = open(encrypted);
                made.table = "\"" + store->tableName() + "\"";
                made.properties =
                    "\"" + store->tableName() + arvolt::SqliteStorage::PROPERTIES_TABLE_NAME + "\"";
                Record placeholder;
                placeholder.metadata = {0};
                for (std::size_t i = 0; i < kMaxRows; ++i) {
                    store->pushBack("incoming", placeholder);
                }
            }
            // The last connection has folded its write-ahead log into the file.
            std::ifstream in(file, std::ios::binary);
            made.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        clear();
    }
};

struct Row
{
    std::string metadata;
    std::string data;
};

// Edits a copy of a template file in memory and writes the result once: the store under test is the
// only one to open the vault file, as it was when a second connection edited the file on disk. One
// editor per run: memory held from one run into the next would make libFuzzer look for a leak after
// every run.
class TemplateEditor
{
public:
    TemplateEditor()
    {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK)
            throw std::runtime_error("no in-memory database");
    }
    ~TemplateEditor() { sqlite3_close(db_); }
    TemplateEditor(TemplateEditor const&) = delete;
    TemplateEditor& operator=(TemplateEditor const&) = delete;

    // Starts from the template's bytes. An in-memory database cannot use a write-ahead log, so the
    // copy is marked as a rollback-journal file until it is written.
    void load(std::string const& bytes)
    {
        auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        copy[kWriteVersion] = copy[kReadVersion] = kRollbackJournal;
        int const flags = SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE;
        if (sqlite3_deserialize(db_, "main", copy, static_cast<sqlite3_int64>(bytes.size()),
                                static_cast<sqlite3_int64>(bytes.size()), flags) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    // Runs one statement with its text and blob parameters (a blob where `blobs` says so); an empty
    // blob is stored as NULL, as the store's own binding does.
    void run(std::string const& sql, std::vector<std::string> const& values,
             std::vector<bool> const& blobs = {})
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        for (std::size_t i = 0; i < values.size(); ++i) {
            int const at = static_cast<int>(i + 1);
            if (i < blobs.size() && blobs[i])
                sqlite3_bind_blob(statement, at, values[i].empty() ? nullptr : values[i].data(),
                                  static_cast<int>(values[i].size()), SQLITE_STATIC);
            else
                sqlite3_bind_text(statement, at, values[i].data(), static_cast<int>(values[i].size()),
                                  SQLITE_STATIC);
        }
        int const result = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    // Writes the edited file, marked for the write-ahead log again as the store left it.
    void save(std::string const& file)
    {
        sqlite3_int64 size = 0;
        unsigned char* bytes = sqlite3_serialize(db_, "main", &size, SQLITE_SERIALIZE_NOCOPY);
        if (bytes == nullptr)
            throw std::runtime_error("the edited file has no bytes");
        bytes[kWriteVersion] = bytes[kReadVersion] = kWriteAheadLog;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<char const*>(bytes), static_cast<std::streamsize>(size));
    }

private:
    // The file header's format version bytes: 1 for a rollback journal, 2 for a write-ahead log.
    static constexpr std::size_t kWriteVersion = 18;
    static constexpr std::size_t kReadVersion = 19;
    static constexpr unsigned char kRollbackJournal = 1;
    static constexpr unsigned char kWriteAheadLog = 2;

    sqlite3* db_ = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Rig rig;
    if (size < 1) {
        return 0;
    }
    bool const encrypted = (data[0] & 1) != 0;
    unsigned const property = (data[0] >> 1) & 3;
    std::vector<Row> rows;
    std::size_t at = 1;
    while (rows.size() < kMaxRows && at < size) {
        std::size_t const metaLength = data[at++];
        if (at + metaLength >= size) {
            break;
        }
        Row row;
        row.metadata.assign(reinterpret_cast<char const*>(data) + at, metaLength);
        at += metaLength;
        std::size_t const dataLength = data[at++];
        if (at + dataLength > size) {
            break;
        }
        row.data.assign(reinterpret_cast<char const*>(data) + at, dataLength);
        at += dataLength;
        rows.push_back(std::move(row));
    }
    std::string const value(reinterpret_cast<char const*>(data) + at, size - at);

    // Valid rows as the store wrote them, then their bytes replaced as a damaged card would.
    TemplateEditor editor;
    rig.clear();
    Rig::Template const& start = rig.templates[encrypted ? 1 : 0];
    editor.load(start.bytes);
    editor.run("DELETE FROM " + start.table + " WHERE id > " + std::to_string(rows.size()), {});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        editor.run("UPDATE " + start.table +
                       " SET metadata = ?, data = ? WHERE id = " + std::to_string(i + 1),
                   {rows[i].metadata, rows[i].data}, {true, true});
    }
    if (property == 1 || property == 2) {
        editor.run("UPDATE " + start.properties + " SET value = ? WHERE key = ?",
                   {value, property == 1 ? "data-version" : "encryption-status"});
    }
    editor.save(rig.file);

    std::unique_ptr<arvolt::SqliteStorage> store;
    try {
        store = rig.open(encrypted);
    } catch (arvolt::InvalidDatabaseVersionException const&) {
        return 0;
    } catch (std::invalid_argument const&) {
        return 0;
    }
    arvolt::ReadAheadStorageCache cache(rig.logger, *store, "incoming", *rig.type, 3, 4);
    std::size_t delivered = 0;
    while (cache.recordAvailable()) {
        arvolt::StreamStorage::Record record = cache.front();
        record.dispose = true;
        record.sample->GetStreamType();
        cache.popFront();
        cache.flushRead();
        if (++delivered > rows.size()) {
            std::abort(); // a row came back twice
        }
    }
    return 0;
}
