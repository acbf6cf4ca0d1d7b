/*
 * Owns a Poco::Mutex, which is recursive, behind lock and unlock. A SystemException from either is
 * replaced by one whose text names the operation that failed.
 */
#include <arvolt/parcelkit/MutexWrapper.h>

#include <Poco/Exception.h>
#include <Poco/Mutex.h>

namespace arvolt {

MutexWrapper::MutexWrapper() : mutex_(new Poco::Mutex()) {}

MutexWrapper::~MutexWrapper()
{
    delete mutex_;
}

void MutexWrapper::lock()
{
    try {
        mutex_->lock();
    } catch (Poco::SystemException const&) {
        throw Poco::SystemException("cannot lock mutex");
    }
}

void MutexWrapper::unlock()
{
    try {
        mutex_->unlock();
    } catch (Poco::SystemException const&) {
        throw Poco::SystemException("cannot unlock mutex");
    }
}

} // namespace arvolt
