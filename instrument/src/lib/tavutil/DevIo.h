#pragma once

#include <poll.h>
#include <sys/select.h>
#include <sys/types.h>

#include <cstddef>
#include <type_traits>

// Every device call of the instrument code goes through these functions. They are the plain system calls
// unless a test has installed a backend (a simulated board) in its own process; nothing else selects one.
namespace tgx::devio {

// The calls a backend answers. Each default forwards to the system, so a backend overrides only what
// it simulates and lets the rest (regular files, pipes) reach the kernel.
class Backend
{
public:
    virtual ~Backend();

    virtual int open(const char* path, int flags, mode_t mode);
    virtual int close(int fd);
    virtual ssize_t read(int fd, void* buffer, std::size_t count);
    virtual ssize_t write(int fd, const void* buffer, std::size_t count);
    virtual ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset);
    // The argument as the kernel sees it: an integer, or the address of the request's structure.
    virtual int ioctl(int fd, unsigned long request, unsigned long argument);
    virtual void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
    virtual int select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, timeval* timeout);
    virtual int poll(pollfd* fds, nfds_t count, int timeout);
};

// Makes the backend answer every call from now on (null: the system again); returns the one it replaces.
// The backend must outlive its installation.
Backend* installBackend(Backend* backend);
// The installed backend, null when the system answers.
Backend* installedBackend();

// Installs a backend for the life of the scope and puts the previous one back.
class BackendScope
{
public:
    explicit BackendScope(Backend& backend) : m_previous(installBackend(&backend)) {}
    ~BackendScope() { installBackend(m_previous); }
    BackendScope(const BackendScope&) = delete;
    BackendScope& operator=(const BackendScope&) = delete;

private:
    Backend* m_previous;
};

int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t read(int fd, void* buffer, std::size_t count);
ssize_t write(int fd, const void* buffer, std::size_t count);
ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset);
int ioctl(int fd, unsigned long request, unsigned long argument = 0);
template <typename T> int ioctl(int fd, unsigned long request, T* argument)
{
    return ioctl(fd, request, reinterpret_cast<unsigned long>(argument));
}
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, unsigned long>>>
int ioctl(int fd, unsigned long request, T argument)
{
    return ioctl(fd, request, static_cast<unsigned long>(argument));
}
void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
int select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, timeval* timeout);
int poll(pollfd* fds, nfds_t count, int timeout);

} // namespace tgx::devio
