/*
 * Creates buffered streams from the service's node or on request, and owns the threads and flush
 * tasks behind them. init() makes the storage creators first and the streams second, because a
 * stream looks its creator up by name. createBufferedStream() gives the stream a worker descriptor
 * and, if its storage needs one, a flush task on a separate descriptor. The streams themselves go
 * to the stream repository, so only weak pointers to their storages are kept here. shutdown() ends
 * the threads, then deletes the flush tasks and finally flushes the storages that still exist.
 */
#include "StreamVaultPrivate.h"

#include "AddDowncounter.h"
#include "BufferedStream.h"
#include "MemoryStreamStorage.h"
#include "MemoryStreamStorageCreator.h"
#include "SQLiteStreamStorageCreator.h"
#include "StreamStorageFlushTask.h"
#include "StreamVault.h"
#include "TaskDescriptor.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <utilh/getWhat.h>

#include <Poco/Delegate.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/NumberParser.h>

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

namespace arvolt {

namespace {

using core::serialization::NodeRef;
using core::streamcore::Sample;

char const* const STREAMS_NODE = "Streams";
char const* const STORAGES_NODE = "Storages";
char const* const STORAGE_NAME_PARAM = "Name";
char const* const STORAGE_BACKEND_PARAM = "Backend";
char const* const STORAGE_TYPE_PARAM = "Type";
char const* const STORAGE_BACKEND_SQLITE = "SQLite";
char const* const STORAGE_BACKEND_MEMORY = "Memory";
char const* const DEFAULT_STORAGE_TYPE = "Stream";
char const* const STREAM_NAME_PARAM = "Name";
char const* const STREAM_SOURCE_PARAM = "Source";
char const* const STREAM_OBSERVE_PARAM = "Observe";
char const* const STREAM_MAX_BUFFER_SIZE_PARAM = "MaxSize";
char const* const STREAM_STORAGE_PARAM = "Storage";
char const* const STREAM_THREAD_PARAM = "Thread";
char const* const STREAM_THROTTLE_PARAM = "OutputThrottle";
char const* const DEFAULT_THREAD = "default";
// Appended to a worker's thread name to get the name of its flush thread: "default" gives
// "default_storage".
char const* const STORAGE_THREAD_SUFIX = "_storage";

std::string quotedPath(std::string const& path)
{
    return "\"" + path + "\"";
}

// SQLite's code for a damaged file, the status of a service that set one aside.
constexpr signed char fileSetAsideErrNo = 11;

} // namespace

StreamVaultPrivate::StreamVaultPrivate(Poco::Logger& logger)
    : logger_(logger), status_(std::make_shared<ServiceStatusHelper>())
{
}

StreamVaultPrivate::~StreamVaultPrivate()
{
    // Without a shutdown the threads would outlive what their tasks use.
    shutdown();
}

void StreamVaultPrivate::setRepos(std::weak_ptr<core::streamcore::StreamGroup> members,
                                  core::streamcore::StreamTypeRepository const& types)
{
    // The group is held weakly and locked at each use, while the types are a plain pointer, so the
    // type repository must outlive this object.
    members_ = std::move(members);
    types_ = &types;
}

void StreamVaultPrivate::init(core::serialization::INode const& node, ServiceArgs const& args)
{
    NodeRef const section(node);
    // A null streams_ marks a service that is not initialised; the public operations test it
    // before they do any work.
    streams_ = args.streamRepository;
    passphrase_ = section["EncryptionPassphrase"].GetValue();
    status_->init(*streams_, section["Type"].GetValue(), section["Name"].GetValue());
    // The handler is copied into the SQLite creators and from there passed to their stores, which
    // may outlive this object. The weak pointer lets a late call find the helper gone instead of
    // using a deleted one.
    std::weak_ptr<ServiceStatusHelper> status = status_;
    auto const onSetAside = [status](std::string const& text) {
        try {
            if (auto helper = status.lock())
                helper->setStatus(true, fileSetAsideErrNo, text);
        } catch (std::exception const&) {
            // An agent without a status stream for the service: the error log says it all.
        }
    };

    for (NodeRef entry : section[STORAGES_NODE].GetNodes()) {
        std::string const name = entry[STORAGE_NAME_PARAM].GetValue();
        std::string const backend = entry[STORAGE_BACKEND_PARAM].GetValue();
        // A missing Type counts as "Stream"; any other value stops init() with an exception.
        std::string const type =
            entry[STORAGE_TYPE_PARAM].Exists() ? entry[STORAGE_TYPE_PARAM].GetValue() : DEFAULT_STORAGE_TYPE;
        if (type != DEFAULT_STORAGE_TYPE)
            throw NotImplementedException("Only Stream storage is supported at the moment");
        std::shared_ptr<StreamStorageCreator> creator;
        if (backend == STORAGE_BACKEND_SQLITE) {
            // The SQLite creator publishes stats into this group and needs the types for them, so
            // setRepos() must have been called and the group must still exist.
            std::shared_ptr<core::streamcore::StreamGroup> group = members_.lock();
            if (!group || types_ == nullptr)
                throw std::runtime_error("StreamVault service cannot obtain instance Group");
            creator = std::make_shared<SQLiteStreamStorageCreator>(logger_, entry, *group, *types_,
                                                                   passphrase_, onSetAside);
        } else if (backend == STORAGE_BACKEND_MEMORY || backend.empty()) {
            creator = std::make_shared<MemoryStreamStorageCreator>(logger_, entry);
        } else {
            // An unknown backend creates nothing and raises no error here. A stream that names the
            // element fails later, in createBufferedStream(), because its storage is not found.
            continue;
        }
        creators_.emplace(name, creator);
    }

    // Each stream is in the repository before the next is made, so an element can use a buffered
    // stream listed above it as Source or Observe, but not one listed below.
    for (NodeRef entry : section[STREAMS_NODE].GetNodes()) {
        NodeRef const maxSizeNode = entry[STREAM_MAX_BUFFER_SIZE_PARAM];
        // The comma is the thousands separator, so "1,000" is read as 1000. Text that is not a
        // number makes Poco throw a syntax exception.
        unsigned const maxSize =
            maxSizeNode.Exists() ? Poco::NumberParser::parseUnsigned(maxSizeNode.GetValue(), ',') : 0;
        NodeRef const storageNode = entry[STREAM_STORAGE_PARAM];
        NodeRef const threadNode = entry[STREAM_THREAD_PARAM];
        NodeRef const throttleNode = entry[STREAM_THROTTLE_PARAM];
        // MaxSize limits only the memory storage that a stream without a Storage gets, since a
        // storage element has its own MaxEntries. OutputThrottle in turn takes effect only in a
        // creator's create(), which is not called without a Storage. Both combinations are refused
        // so that a setting is not silently ignored.
        if (maxSizeNode.Exists() && storageNode.Exists())
            throw std::logic_error("Don't use MaxSize if you specify Storage");
        if (throttleNode.Exists() && !storageNode.Exists())
            throw std::logic_error("Use OutputThrottle only if you specify Storage");
        createBufferedStream(entry[STREAM_NAME_PARAM].GetValue(), entry[STREAM_SOURCE_PARAM].GetValue(),
                             entry[STREAM_OBSERVE_PARAM].GetValue(), maxSize,
                             threadNode.Exists() ? threadNode.GetValue() : DEFAULT_THREAD,
                             storageNode.GetValue(), throttleNode.GetValue());
    }
}

// The names are checked before a thread is created, so a wrong name or a missing source leaves
// nothing behind. The stream returned belongs to the stream repository, and the caller must not
// delete it.
BufferedStream* StreamVaultPrivate::createBufferedStream(std::string const& name, std::string const& source,
                                                         std::string const& observe, unsigned maxSize,
                                                         std::string const& thread,
                                                         std::string const& storage,
                                                         std::string const& outputThrottle)
{
    if (streams_ == nullptr)
        throw std::logic_error("StreamVault service is not initialised");
    if (name.empty())
        throw std::invalid_argument("Stream name cannot be empty");
    if (streams_->exists(name))
        throw std::invalid_argument("Stream " + quotedPath(name) + " already exists");
    if (!streams_->exists(source))
        throw std::invalid_argument("Source stream " + quotedPath(source) + " does not exists");
    if (!streams_->exists(observe))
        throw std::invalid_argument("Observed stream " + quotedPath(observe) + " does not exists");
    // Streams with the same thread name share one descriptor, and an empty name puts the stream on
    // the default one.
    std::string const threadName = thread.empty() ? DEFAULT_THREAD : thread;
    TaskDescriptor* worker = getOrCreateTaskDescriptor(threadName);

    IStream& sourceStream = streams_->get(source);
    std::shared_ptr<StreamStorage> streamStorage;
    // A named storage takes its limits from its own element, so maxSize matters only in the else
    // branch; outputThrottle matters only in this one. The worker is passed along because a
    // throttled storage is built with a descriptor.
    if (!storage.empty()) {
        auto const found = creators_.find(storage);
        if (found == creators_.end())
            throw std::invalid_argument("Storage " + quotedPath(storage) + " does not exists");
        streamStorage = found->second->create(name, *sourceStream.streamType(), outputThrottle, worker);
    } else {
        streamStorage = std::make_shared<MemoryStreamStorage>(sourceStream.streamType(),
                                                              static_cast<std::int32_t>(maxSize), logger_);
    }

    // Flushing gets a descriptor of its own, so that writing to the store does not occupy the
    // worker: thread "io" is paired with "io_storage". The event is connected before the flusher
    // knows the task, and the task is in flushTasks_ before release(), so it has an owner
    // throughout. The descriptor gets only a plain pointer.
    if (streamStorage->needsBackgroundThread()) {
        TaskDescriptor* flusher = getOrCreateTaskDescriptor(threadName + STORAGE_THREAD_SUFIX);
        auto task = std::make_unique<StreamStorageFlushTask>(logger_, name, streamStorage, flusher);
        streamStorage->needsFlush += Poco::delegate(task.get(), &StreamStorageFlushTask::onNeedsFlush);
        flushTasks_.push_back(task.get());
        StreamStorageFlushTask* added = task.release();
        flusher->addTask(added);
        // With a frequency of 0 there is no timer and the task runs only when it is notified; 5000
        // adds a run every five seconds.
        if (streamStorage->flushFrequency() != 0)
            flusher->addTimerTask(added, static_cast<long>(streamStorage->flushFrequency()));
    }

    IStream& observed = streams_->get(observe);
    auto buffered =
        std::make_unique<BufferedStream>(logger_, name, sourceStream, observed, worker, streamStorage);
    // The plain pointer is taken first because release() below gives the stream to the repository,
    // while the worker and the caller still need it.
    BufferedStream* stream = buffered.get();
    worker->addTask(stream);
    streams_->add(name, buffered.release());
    // shutdown() uses this entry for the last flush and its name for the log. The pointer is weak,
    // so it does not prolong the life of the storage.
    storages_.emplace_back(name, streamStorage);
    return stream;
}

void StreamVaultPrivate::addDowncounter(std::string const& name, std::string const& stream,
                                        std::string const& initial, std::string const& streamClass)
{
    // The locked pointer keeps the group alive for the whole call.
    std::shared_ptr<core::streamcore::StreamGroup> members = members_.lock();
    if (!members || streams_ == nullptr || types_ == nullptr)
        throw std::runtime_error("StreamVault service cannot obtain instance Group");
    // The namespace is needed: inside the class the plain name finds this method and hides the
    // free function.
    arvolt::addDowncounter(logger_, *streams_, *types_, *members, name, stream, initial, streamClass);
}

void StreamVaultPrivate::truncateStream(std::string const& name)
{
    if (streams_ == nullptr)
        throw std::logic_error("StreamVault service is not initialised");
    // The cast is to a reference, so a stream that is not a BufferedStream ends in std::bad_cast.
    auto& buffered = dynamic_cast<BufferedStream&>(streams_->get(name));
    std::shared_ptr<StreamStorage> storage = buffered.streamStorage();
    if (!storage)
        throw std::runtime_error(quotedPath(name) + " stream is misconfigured");
    storage->truncate();
}

// The descriptors belong to threads_ and are deleted in shutdown(), so the pointers returned are
// valid only until then.
TaskDescriptor* StreamVaultPrivate::getOrCreateTaskDescriptor(std::string const& name)
{
    auto const found = threads_.find(name);
    if (found != threads_.end())
        return found->second;
    auto* descriptor = new TaskDescriptor(logger_);
    threads_.emplace(name, descriptor);
    return descriptor;
}

// The order matters: the descriptors go first, so that no thread is left to run a flush task when
// the next loop deletes it. The last flush then runs on the calling thread. A second call, such as
// the destructor's after an explicit shutdown, finds the containers empty and does nothing.
void StreamVaultPrivate::shutdown()
{
    for (auto& thread : threads_)
        delete thread.second;
    threads_.clear();
    for (ITask* task : flushTasks_)
        delete task;
    flushTasks_.clear();
    // What the write caches still hold would otherwise wait for the repository to go.
    for (auto const& entry : storages_) {
        // A storage that went away with its stream gives a null pointer here and is skipped.
        if (auto storage = entry.second.lock()) {
            // The try block is inside the loop, so a storage that cannot be written does not keep
            // the others from being flushed.
            try {
                storage->flush();
            } catch (FlushFailedException const& e) {
                logger_.error(
                    Poco::format("StreamVault could not write %u records of stream \"%s\" at shutdown: %s",
                                 static_cast<unsigned>(e.unwritten()), entry.first, std::string(e.what())));
            } catch (std::exception const& e) {
                logger_.error("StreamVault could not flush the storage of stream \"" + entry.first +
                              "\" at shutdown: " + utilh::getWhat(e));
            }
        }
    }
    storages_.clear();
}

std::vector<std::string> StreamVaultPrivate::threadNames() const
{
    std::vector<std::string> names;
    for (auto const& thread : threads_)
        names.push_back(thread.first);
    // Sorting makes the result independent of the order in which threads_ holds its entries.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace arvolt
