/*
 * Turns the configuration of a storage element into a creator that builds a new storage for each
 * stream. The constructors read the settings once, and create() only combines the kept values with
 * the stream's own name and type. Both create() methods end in wrap(), which puts the throttle
 * around the finished storage. The SQLite creator also holds one cipher and one list of stats
 * factories, which the storages it makes have in common.
 */
#include "CachingStreamStorage.h"
#include "MemoryStreamStorage.h"
#include "MemoryStreamStorageCreator.h"
#include "NotifiedDowncounterFactory.h"
#include "SQLiteStreamStorageCreator.h"
#include "SqliteStorage.h"
#include "TeeBufferedStreamStats.h"

#include <arvolt/sealkit/CipherUtil.h>
#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/streamcore/StreamGroup.h>

#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>

#include <stdexcept>

namespace arvolt {

using namespace configreads;

namespace {

// Serves the optional settings: the caller's fallback goes into the value error handler, so a
// setting with a default does not use the throwing handler of readMandatory().
template <class T> T readOr(NodeRef node, char const* key, T fallback)
{
    return serializer().Deserialize<T>(node[key], Mandatory(), StandardValueErrorHandler<T>(fallback));
}

// There is no fallback to pass here, and errors are reported through the root logger because the
// function is not given the creator's own.
template <class T> T readMandatory(NodeRef node, char const* key)
{
    Poco::Logger& root = Poco::Logger::root();
    return serializer().Deserialize<T>(node[key], Mandatory(), Throw(root.warning(), root));
}

} // namespace

MemoryStreamStorageCreator::MemoryStreamStorageCreator(Poco::Logger& logger, NodeRef node)
    : logger_(logger), maxEntries_(readOr<unsigned>(node, "MaxEntries", 0))
{
}

std::shared_ptr<StreamStorage> MemoryStreamStorageCreator::create(std::string const& name, StreamType& type,
                                                                  std::string const& throttle,
                                                                  TaskDescriptor* descriptor)
{
    // The storage takes a signed count, so MaxEntries keeps its value through the cast only up to
    // 2147483647.
    auto storage =
        std::make_shared<MemoryStreamStorage>(&type, static_cast<std::int32_t>(maxEntries_), logger_);
    return wrap(name, type, throttle, descriptor, storage);
}

std::uint32_t MemoryStreamStorageCreator::maxEntries() const
{
    return maxEntries_;
}

// FlushFrequency is multiplied by 1000 to get the milliseconds that flushFrequency() promises: 5
// becomes 5000, and the default 0 stays 0, which means no periodic flush. The product has to fit
// 32 bits, so the setting may be at most 4294967. AutoVacuum is narrowed to 8 bits and must lie
// between 0 and 255 to keep its value.
SQLiteStreamStorageCreator::SQLiteStreamStorageCreator(Poco::Logger& logger, NodeRef node,
                                                       core::streamcore::StreamGroup& group,
                                                       core::streamcore::StreamTypeRepository const& types,
                                                       std::string const& passphrase,
                                                       SqliteStorage::SetAsideHandler onSetAside)
    : logger_(logger), group_(group), types_(types), fileName_(readMandatory<std::string>(node, "Filename")),
      readAhead_(readMandatory<unsigned>(node, "ReadAhead")),
      writeCache_(readMandatory<unsigned>(node, "WriteCache")),
      maxEntries_(readOr<unsigned>(node, "MaxEntries", 0)),
      busyTimeout_(readOr<unsigned>(node, "BusyTimeout", 1000)),
      flushFrequency_(readOr<unsigned>(node, "FlushFrequency", 0) * 1000),
      autoVacuum_(static_cast<std::uint8_t>(readOr<unsigned>(node, "AutoVacuum", 1))),
      onSetAside_(std::move(onSetAside))
{
    // Stats is optional. A child of another kind is skipped with a warning, so it does not prevent
    // the storage from being set up.
    NodeRef stats = node["Stats"];
    if (stats.Exists()) {
        for (NodeRef child : stats.GetNodes()) {
            if (child.GetName() == "Downcounter")
                factories_.push_back(std::make_unique<NotifiedDowncounterFactory>(logger_, child));
            else if (logger_.warning())
                logger_.warning("Only `Downcounter` stats are supported at this moment");
        }
    }
    // The cipher stays null unless Encryption is on, and encrypted() tests just that. An empty
    // passphrase is refused here, before any stream can be given a storage.
    if (readOr<bool>(node, "Encryption", false)) {
        if (passphrase.empty())
            throw std::invalid_argument("Storage \"" + node["Name"].GetValue() +
                                        "\" has Encryption on, but the service has no EncryptionPassphrase");
        cipher_ = std::make_shared<CipherUtil>(CipherConfig{"AES-128-ECB", passphrase});
    }
}

SQLiteStreamStorageCreator::~SQLiteStreamStorageCreator() = default;

std::shared_ptr<StreamStorage> SQLiteStreamStorageCreator::create(std::string const& name, StreamType& type,
                                                                  std::string const& throttle,
                                                                  TaskDescriptor* descriptor)
{
    // SQLite creates a missing database file but not its directory, so the directories come first.
    // "data/q.db" gives the parent "data/", while a bare "q.db" gives an empty one and there is
    // nothing to create.
    Poco::Path parent(fileName_);
    parent.makeParent();
    if (!parent.toString().empty())
        Poco::File(parent).createDirectories();
    // Every stream of this element gets its own store object on the same file; the name is the
    // only argument that differs between them.
    auto store = std::make_unique<SqliteStorage>(
        logger_, name, fileName_, CachingStreamStorage::schemaVersion(), CachingStreamStorage::dataVersion(),
        cipher_, busyTimeout_, autoVacuum_, 60000, onSetAside_);
    auto storage = std::make_shared<CachingStreamStorage>(logger_, std::move(store), type, readAhead_,
                                                          writeCache_, flushFrequency_, maxEntries_);
    // The stats are built after the storage because each factory needs it as an argument. For a
    // stream "orders" the tee is called "ordersTeeStats" and is set up in the group "Stats",
    // subgroup "orders". release() passes the tee to the storage as a raw pointer, so it is no
    // longer deleted here.
    if (!factories_.empty()) {
        auto tee = std::make_unique<TeeBufferedStreamStats>(name + "TeeStats");
        for (auto const& factory : factories_)
            tee->add(std::unique_ptr<BufferedStreamStats>(factory->create(storage)));
        core::streamcore::StreamGroup* statsGroup =
            group_.FindOrCreateGroup("Stats")->FindOrCreateGroup(name);
        tee->setupStream(*statsGroup, types_);
        storage->setStats(tee.release());
    }
    // Wrapping comes last, so the stats above are attached to the caching storage itself and not
    // to a throttled storage around it.
    return wrap(name, type, throttle, descriptor, storage);
}

std::uint32_t SQLiteStreamStorageCreator::flushFrequency() const
{
    return flushFrequency_;
}

std::uint32_t SQLiteStreamStorageCreator::busyTimeout() const
{
    return busyTimeout_;
}

std::uint8_t SQLiteStreamStorageCreator::autoVacuum() const
{
    return autoVacuum_;
}

bool SQLiteStreamStorageCreator::encrypted() const
{
    return cipher_ != nullptr;
}

} // namespace arvolt
