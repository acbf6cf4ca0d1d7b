#pragma once

#include "SqliteStorage.h"
#include "StreamStorageCreator.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/service/ServiceForward.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace arvolt {

class CipherUtil;
class NotifiedDowncounterFactory;

// A storage element of the SQLite backend. Every stream naming it gets its own table in the one
// file, behind a caching storage, with the element's downcounters.
class SQLiteStreamStorageCreator : public StreamStorageCreator
{
public:
    // "Filename", "ReadAhead" and "WriteCache" are mandatory (SerializationException). Encryption
    // without a passphrase is refused: an empty passphrase is a key everyone knows.
    SQLiteStreamStorageCreator(Poco::Logger& logger, core::serialization::NodeRef node,
                               core::streamcore::StreamGroup& group,
                               core::streamcore::StreamTypeRepository const& types,
                               std::string const& passphrase,
                               SqliteStorage::SetAsideHandler onSetAside = SqliteStorage::SetAsideHandler());
    ~SQLiteStreamStorageCreator() override;

    std::shared_ptr<StreamStorage> create(std::string const& name, StreamType& type,
                                          std::string const& throttle, TaskDescriptor* descriptor) override;

    std::uint32_t flushFrequency() const;
    std::uint32_t busyTimeout() const;
    std::uint8_t autoVacuum() const;
    bool encrypted() const;

private:
    Poco::Logger& logger_;
    core::streamcore::StreamGroup& group_;
    core::streamcore::StreamTypeRepository const& types_;
    std::string fileName_;
    std::uint32_t readAhead_;
    std::uint32_t writeCache_;
    std::uint32_t maxEntries_;
    std::uint32_t busyTimeout_;
    std::uint32_t flushFrequency_;
    std::uint8_t autoVacuum_;
    std::vector<std::unique_ptr<NotifiedDowncounterFactory>> factories_;
    std::shared_ptr<CipherUtil> cipher_;
    SqliteStorage::SetAsideHandler onSetAside_;
};

} // namespace arvolt
