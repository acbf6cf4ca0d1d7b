/*
 * Wraps a recursive pthread mutex whose acquire and release hand back the pthread result code,
 * while a failed set-up step throws from the constructor.
 */
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"

#include <boost/thread/exceptions.hpp>

#include <cerrno>

namespace BSS::TSK {

namespace {

// Repeats the call while it answers EINTR; any other code, 0 or an error, goes to the caller.
template <typename Call> int retryOnEintr(Call call)
{
    int rc;
    do {
        rc = call();
    } while (rc == EINTR);
    return rc;
}

} // namespace

MutexC::MutexC()
{
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0) {
        throw boost::thread_resource_error(
            rc, "boost:: recursive_mutex constructor failed in pthread_mutexattr_init");
    }
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc != 0) {
        // The throw skips the later destroy, so the attributes are ended here.
        pthread_mutexattr_destroy(&attr);
        throw boost::thread_resource_error(
            rc, "boost:: recursive_mutex constructor failed in pthread_mutexattr_settype");
    }
    rc = pthread_mutex_init(&m_oMutex, &attr);
    // An initialised mutex no longer needs its attributes, so one destroy before the check covers
    // success and failure.
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        throw boost::thread_resource_error(
            rc, "boost:: recursive_mutex constructor failed in pthread_mutex_init");
    }
}

MutexC::~MutexC()
{
    retryOnEintr([this] { return pthread_mutex_destroy(&m_oMutex); });
}

int MutexC::acquire()
{
    return retryOnEintr([this] { return pthread_mutex_lock(&m_oMutex); });
}

int MutexC::release()
{
    return retryOnEintr([this] { return pthread_mutex_unlock(&m_oMutex); });
}

bool MutexC::tryLock()
{
    return pthread_mutex_trylock(&m_oMutex) == 0;
}

} // namespace BSS::TSK
