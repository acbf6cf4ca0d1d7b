#pragma once

#include "StreamStorageCreator.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/service/ServiceForward.h>

#include <cstdint>

namespace arvolt {

// A storage element of the memory backend: "MaxEntries" (0, no limit, when missing).
class MemoryStreamStorageCreator : public StreamStorageCreator
{
public:
    MemoryStreamStorageCreator(Poco::Logger& logger, core::serialization::NodeRef node);

    std::shared_ptr<StreamStorage> create(std::string const& name, StreamType& type,
                                          std::string const& throttle, TaskDescriptor* descriptor) override;

    std::uint32_t maxEntries() const;

private:
    Poco::Logger& logger_;
    std::uint32_t maxEntries_;
};

} // namespace arvolt
