/*
 * Adds the optional throttle to a storage that a creator has just built.
 */
#include "StreamStorageCreator.h"

#include "ThrottledStreamStorage.h"

namespace arvolt {

// The name and type are not used here, but the method is virtual and an override gets them too.
std::shared_ptr<StreamStorage> StreamStorageCreator::wrap(std::string const&, StreamType&,
                                                          std::string const& throttle,
                                                          TaskDescriptor* descriptor,
                                                          std::shared_ptr<StreamStorage> storage)
{
    if (throttle.empty())
        return storage;
    return std::make_shared<ThrottledStreamStorage>(throttle, std::move(storage), descriptor);
}

} // namespace arvolt
