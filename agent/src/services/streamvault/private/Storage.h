#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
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

    struct Record
    {
        std::vector<unsigned char> metadata;
        std::vector<unsigned char> data;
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
};

} // namespace arvolt
