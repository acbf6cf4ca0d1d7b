/*
 * Gives tests an independent look at a SQLite file written by a store, plus small builders for the
 * records and ciphers a store takes. The view runs plain SQL over its own session, so it sees what
 * has reached the file and not what a store still holds in memory. The SQLite connector has to be
 * registered before a view is built.
 */
#pragma once

#include "VaultFixture.h"

#include "SqliteStorage.h"

#include <arvolt/sealkit/CipherUtil.h>

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>

#include <map>
#include <memory>
#include <set>

namespace vault_test {

// Opens the file with a connection of its own to look at what the store wrote.
class FileView
{
public:
    explicit FileView(std::string const& file) : session("SQLite", file) {}

    std::set<std::string> tables()
    {
        std::vector<std::string> names;
        // SQLite creates sqlite_sequence by itself for AUTOINCREMENT columns, so it is left out.
        session << "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence'",
            Poco::Data::Keywords::into(names), Poco::Data::Keywords::now;
        return std::set<std::string>(names.begin(), names.end());
    }

    std::map<std::string, std::string> properties(std::string const& table)
    {
        std::vector<std::string> keys;
        std::vector<std::string> values;
        session << "SELECT key, value FROM \"" + table + "\"", Poco::Data::Keywords::into(keys),
            Poco::Data::Keywords::into(values), Poco::Data::Keywords::now;
        std::map<std::string, std::string> result;
        // Both columns come from one query, so equal indexes belong to one row. Of a repeated key
        // the row read last stays.
        for (std::size_t i = 0; i < keys.size(); ++i)
            result[keys[i]] = values[i];
        return result;
    }

    std::vector<std::string> keys(std::string const& table)
    {
        std::vector<std::string> list;
        // Without ORDER BY the row order would be unspecified and lists could not be compared.
        session << "SELECT key FROM \"" + table + "\" ORDER BY id", Poco::Data::Keywords::into(list),
            Poco::Data::Keywords::now;
        return list;
    }

    int count(std::string const& table)
    {
        int n = 0;
        session << "SELECT COUNT(*) FROM \"" + table + "\"", Poco::Data::Keywords::into(n),
            Poco::Data::Keywords::now;
        return n;
    }

    // The trailing now runs the statement at once instead of leaving it prepared.
    void execute(std::string const& sql) { session << sql, Poco::Data::Keywords::now; }

    Poco::Data::Session session;
};

inline void registerSqlite()
{
    Poco::Data::SQLite::Connector::registerConnector();
}

// Copies the text byte for byte, without a terminating zero; text() is the way back.
inline arvolt::Storage::Record storeRecord(std::string const& meta, std::string const& data)
{
    return arvolt::Storage::Record{std::vector<unsigned char>(meta.begin(), meta.end()),
                                   std::vector<unsigned char>(data.begin(), data.end())};
}

inline std::string text(std::vector<unsigned char> const& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline std::shared_ptr<arvolt::CipherUtil> cipherFor(std::string const& passphrase)
{
    return std::make_shared<arvolt::CipherUtil>(arvolt::CipherConfig{"AES-128-ECB", passphrase});
}

} // namespace vault_test
