/*
 * Passes the needsFlush event of the storage beneath on to its own listeners with the sender
 * unchanged, and unsubscribes on destruction because the shared storage may outlive this object.
 */
#include "ForwardingStreamStorage.h"

#include <Poco/Delegate.h>

namespace arvolt {

ForwardingStreamStorage::ForwardingStreamStorage(std::shared_ptr<StreamStorage> storage)
    : storage_(std::move(storage))
{
    storage_->needsFlush += Poco::delegate(this, &ForwardingStreamStorage::onNeedsFlush);
}

ForwardingStreamStorage::~ForwardingStreamStorage()
{
    storage_->needsFlush -= Poco::delegate(this, &ForwardingStreamStorage::onNeedsFlush);
}

void ForwardingStreamStorage::onNeedsFlush(void const* sender)
{
    needsFlush.notify(sender);
}

std::shared_ptr<StreamStorage> ForwardingStreamStorage::inner() const
{
    return storage_;
}

} // namespace arvolt
