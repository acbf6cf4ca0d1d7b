/*
 * Routes each device call to the installed backend, or to the system call of the same name when
 * there is none. The only shared state is one atomic pointer: installBackend swaps it and each
 * free function loads it anew, so a change takes effect from the next call. Results and errno pass
 * through untouched, which lets callers treat a simulated board and the kernel alike.
 */
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace tgx::devio {

namespace {

std::atomic<Backend*> g_backend{nullptr};

} // namespace

Backend::~Backend() = default;

// The leading :: matters in these defaults: a plain open would name this method and recurse, and
// the namespace's own open would lead back to the installed backend.
int Backend::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int Backend::close(int fd)
{
    return ::close(fd);
}

ssize_t Backend::read(int fd, void* buffer, std::size_t count)
{
    return ::read(fd, buffer, count);
}

ssize_t Backend::write(int fd, const void* buffer, std::size_t count)
{
    return ::write(fd, buffer, count);
}

ssize_t Backend::pread(int fd, void* buffer, std::size_t count, off_t offset)
{
    return ::pread(fd, buffer, count, offset);
}

int Backend::ioctl(int fd, unsigned long request, unsigned long argument)
{
    return ::ioctl(fd, request, argument);
}

// Failure is MAP_FAILED, not null, so an override has to report it the same way.
void* Backend::mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset)
{
    return ::mmap(address, length, protection, flags, fd, offset);
}

int Backend::select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, timeval* timeout)
{
    return ::select(nfds, readSet, writeSet, exceptSet, timeout);
}

int Backend::poll(pollfd* fds, nfds_t count, int timeout)
{
    return ::poll(fds, count, timeout);
}

// The exchange swaps and reads the old pointer in one step, so two threads installing at once each
// get the backend they really replaced.
Backend* installBackend(Backend* backend)
{
    return g_backend.exchange(backend);
}

Backend* installedBackend()
{
    return g_backend.load();
}

int open(const char* path, int flags, mode_t mode)
{
    // One load serves both the null test and the call; reading the pointer twice could find it
    // cleared in between by another thread. A call already under way stays on the backend it
    // loaded.
    Backend* backend = g_backend.load();
    return backend != nullptr ? backend->open(path, flags, mode) : ::open(path, flags, mode);
}

int close(int fd)
{
    Backend* backend = g_backend.load();
    return backend != nullptr ? backend->close(fd) : ::close(fd);
}

ssize_t read(int fd, void* buffer, std::size_t count)
{
    Backend* backend = g_backend.load();
    return backend != nullptr ? backend->read(fd, buffer, count) : ::read(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, std::size_t count)
{
    Backend* backend = g_backend.load();
    return backend != nullptr ? backend->write(fd, buffer, count) : ::write(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset)
{
    Backend* backend = g_backend.load();
    return backend != nullptr ? backend->pread(fd, buffer, count, offset)
                              : ::pread(fd, buffer, count, offset);
}

int ioctl(int fd, unsigned long request, unsigned long argument)
{
    Backend* backend = g_backend.load();
    return backend != nullptr ? backend->ioctl(fd, request, argument) : ::ioctl(fd, request, argument);
}

void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset)
{
    Backend* backend = g_backend.load();
    return backend != nullptr ? backend->mmap(address, length, protection, flags, fd, offset)
                              : ::mmap(address, length, protection, flags, fd, offset);
}

int select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, timeval* timeout)
{
    Backend* backend = g_backend.load();
    return backend != nullptr ? backend->select(nfds, readSet, writeSet, exceptSet, timeout)
                              : ::select(nfds, readSet, writeSet, exceptSet, timeout);
}

int poll(pollfd* fds, nfds_t count, int timeout)
{
    Backend* backend = g_backend.load();
    return backend != nullptr ? backend->poll(fds, count, timeout) : ::poll(fds, count, timeout);
}

} // namespace tgx::devio
