#pragma once

#include <arvolt/service/ServiceForward.h>

#include <memory>
#include <string>

namespace arvolt {

class StreamStorage;
class TaskDescriptor;

// Makes a new storage for each buffered stream that names one storage element.
class StreamStorageCreator
{
public:
    using StreamType = core::streamcore::StreamType;

    virtual ~StreamStorageCreator() = default;
    virtual std::shared_ptr<StreamStorage> create(std::string const& name, StreamType& type,
                                                  std::string const& throttle,
                                                  TaskDescriptor* descriptor) = 0;
    // The storage itself for an empty throttle, else a throttled storage around it.
    virtual std::shared_ptr<StreamStorage> wrap(std::string const& name, StreamType& type,
                                                std::string const& throttle, TaskDescriptor* descriptor,
                                                std::shared_ptr<StreamStorage> storage);
};

} // namespace arvolt
