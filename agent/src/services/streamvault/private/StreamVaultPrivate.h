/*
 * Declares the object that brings worker threads, storage creators and the stream repositories
 * together so that buffered streams can be created by name. A stream's source, thread, storage and
 * throttle arrive as plain strings. The stream group is held weakly and the repository pointers
 * start out null, so code here must lock the one and have the others set before use.
 */
#pragma once

#include <arvolt/service/ServiceForward.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace arvolt {

class BufferedStream;
class ITask;
class StreamStorage;
class StreamStorageCreator;
class TaskDescriptor;

class StreamVaultPrivate
{
public:
    explicit StreamVaultPrivate(Poco::Logger& logger);
    ~StreamVaultPrivate();

    void init(core::serialization::INode const& node, ServiceArgs const& args);
    void setRepos(std::weak_ptr<core::streamcore::StreamGroup> members,
                  core::streamcore::StreamTypeRepository const& types);
    BufferedStream* createBufferedStream(std::string const& name, std::string const& source,
                                         std::string const& observe, unsigned maxSize,
                                         std::string const& thread, std::string const& storage,
                                         std::string const& outputThrottle);
    void addDowncounter(std::string const& name, std::string const& stream, std::string const& initial,
                        std::string const& streamClass);
    void truncateStream(std::string const& name);
    TaskDescriptor* getOrCreateTaskDescriptor(std::string const& name);
    void shutdown();
    std::vector<std::string> threadNames() const;

private:
    // The map holds raw pointers: erasing an entry leaves the worker running, since a
    // TaskDescriptor stops and joins its thread only in its destructor.
    std::unordered_map<std::string, TaskDescriptor*> threads_;
    std::unordered_map<std::string, std::shared_ptr<StreamStorageCreator>> creators_;
    core::streamcore::StreamRepository* streams_ = nullptr;
    Poco::Logger& logger_;
    // Raw pointers as well: a task registered with a TaskDescriptor must stay alive until it is
    // removed there or finalized.
    std::vector<ITask*> flushTasks_;
    std::weak_ptr<core::streamcore::StreamGroup> members_;
    core::streamcore::StreamTypeRepository const* types_ = nullptr;
    std::string passphrase_;
    // Flushed once more at shutdown, after the workers stopped, by stream name.
    std::vector<std::pair<std::string, std::weak_ptr<StreamStorage>>> storages_;
    // Held weakly by the stores, which may outlive the service.
    std::shared_ptr<ServiceStatusHelper> status_;
};

} // namespace arvolt
