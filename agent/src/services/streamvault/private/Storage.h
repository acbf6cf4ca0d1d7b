#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {

// A record store: queues addressed by a key, each holding opaque records in insertion order.
class Storage
{
public:
    // A failure of the store that is not a temporary lock; carries the database library's text.
    class StorageErrorException : public std::runtime_error
    {
    public:
        explicit StorageErrorException(std::string const& message) : std::runtime_error(message) {}
    };

    // The file is damaged (or no database at all); a store that sets it aside and opens a fresh
    // one in its place counts a generation.
    class StorageDamagedException : public StorageErrorException
    {
    public:
        explicit StorageDamagedException(std::string const& message) : StorageErrorException(message) {}
    };

    struct Record
    {
        std::vector<unsigned char> metadata;
        std::vector<unsigned char> data;
        // The row a read record came from, so that one that cannot be used can be set aside; 0
        // for records not read from a store.
        std::int64_t id = 0;
    };

    virtual ~Storage() = default;

    virtual void pushBack(std::string const& key, Record const& record) = 0;
    virtual Record front(std::string const& key) const = 0;
    virtual void popFront(std::string const& key) = 0;
    virtual bool recordAvailable(std::string const& key) = 0;
    // True when the queue holds more than n records.
    virtual bool moreRecordsAvailable(std::string const& key, std::uint32_t n) = 0;
    virtual std::uint32_t recordsCount(std::string const& key) = 0;
    // Appends all records in one transaction.
    virtual void pushBack(std::string const& key, std::vector<Record> const& records) = 0;
    virtual std::vector<Record> front(std::string const& key, std::uint32_t n) const = 0;
    virtual unsigned popFront(std::string const& key, std::uint32_t n) = 0;
    virtual unsigned popAll(std::string const& key) = 0;
    virtual void validDbVersionOrThrow(std::uint8_t schemaVersion) = 0;
    virtual void pushBackInternal(std::string const& key, Record const& record) = 0;
    // Moves the row out of the queue into the store's table of rejected rows and logs why, so
    // that one unreadable row neither blocks the queue nor is lost.
    virtual void reject(std::string const& key, std::int64_t id, std::string const& reason) = 0;
    // Counts the times the store's rows were replaced by others (a damaged file set aside for a
    // fresh one): rows read, and counts learnt, under an older value are gone.
    virtual unsigned generation() const { return 0; }
};

// A front() or popFront() on an empty queue.
class StorageEmptyException : public std::exception
{
public:
    explicit StorageEmptyException(std::string message) : message_(std::move(message)) {}
    char const* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The file was written with another schema version.
class InvalidDatabaseVersionException : public std::runtime_error
{
public:
    explicit InvalidDatabaseVersionException(std::string const& message) : std::runtime_error(message) {}
};

} // namespace arvolt
