// Rows of a vault file on the SD card, as the read-ahead decodes them: any metadata and record
// bytes (encrypted or plain), and any values in the stream's properties table, are delivered as
// samples, set aside as unreadable rows, or refused when the file is opened; nothing else.
//
// Input: byte 0 picks the cipher (bit 0) and which property is overwritten (bits 1-2); then rows,
// each a metadata length byte, the metadata, a record length byte and the record bytes; what is left
// becomes the overwritten property's value.
#include "AgentFuzz.h"

#include <ReadAheadStorageCache.h>
#include <SqliteStorage.h>

#include <arvolt/sealkit/CipherUtil.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    std::vector<unsigned char> metadata;
    std::vector<unsigned char> data;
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
        row.metadata.assign(data + at, data + at + metaLength);
        at += metaLength;
        std::size_t const dataLength = data[at++];
        if (at + dataLength > size) {
            break;
        }
        row.data.assign(data + at, data + at + dataLength);
        at += dataLength;
        rows.push_back(std::move(row));
    }
    std::string const value(reinterpret_cast<char const*>(data) + at, size - at);

    // Valid rows as the store wrote them, then their bytes replaced as a damaged card would.
    rig.clear();
    Rig::Template const& start = rig.templates[encrypted ? 1 : 0];
    {
        std::ofstream out(rig.file, std::ios::binary);
        out.write(start.bytes.data(), static_cast<std::streamsize>(start.bytes.size()));
    }
    {
        Poco::Data::Session session("SQLite", rig.file);
        int kept = static_cast<int>(rows.size());
        session << "DELETE FROM " + start.table + " WHERE id > ?", Poco::Data::Keywords::use(kept),
            Poco::Data::Keywords::now;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Poco::Data::BLOB metadata(rows[i].metadata);
            Poco::Data::BLOB bytes(rows[i].data);
            int id = static_cast<int>(i + 1);
            session << "UPDATE " + start.table + " SET metadata = ?, data = ? WHERE id = ?",
                Poco::Data::Keywords::use(metadata), Poco::Data::Keywords::use(bytes),
                Poco::Data::Keywords::use(id), Poco::Data::Keywords::now;
        }
        if (property == 1 || property == 2) {
            std::string key = property == 1 ? "data-version" : "encryption-status";
            std::string text = value;
            session << "UPDATE " + start.properties + " SET value = ? WHERE key = ?",
                Poco::Data::Keywords::use(text), Poco::Data::Keywords::use(key), Poco::Data::Keywords::now;
        }
    }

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
