#pragma once

#include "VaultFixture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace vault_test {

// A small tmpfs in a mount namespace of this process's own (the thread that makes it, the threads
// it starts later and the children it launches see it), which the test fills up and frees.
class SmallDisk
{
public:
    // Empty when a disk can be made here, else why not.
    static std::string unavailable()
    {
        static std::string const reason = enterNamespace();
        return reason;
    }

    explicit SmallDisk(std::size_t bytes)
    {
        std::string const options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", dir_.path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            throw std::runtime_error(std::string("mount tmpfs: ") + std::strerror(errno));
    }
    ~SmallDisk() { ::umount2(dir_.path.c_str(), MNT_DETACH); }

    SmallDisk(SmallDisk const&) = delete;
    SmallDisk& operator=(SmallDisk const&) = delete;

    std::string file(std::string const& name) const { return dir_.file(name); }

    // Takes every free byte.
    void fill()
    {
        int const fd = ::open(file(filler).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot open the filler");
        std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    // Gives the space back.
    void free() { ::unlink(file(filler).c_str()); }

private:
    static constexpr char const* filler = "filler";

    static std::string enterNamespace()
    {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("no mount namespace here: ") + std::strerror(errno);
        // Nothing mounted here reaches the machine's own namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        TempDir probe;
        if (::mount("tmpfs", probe.path.c_str(), "tmpfs", 0, "size=65536") != 0)
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        ::umount2(probe.path.c_str(), MNT_DETACH);
        return std::string();
    }

    TempDir dir_;
};

} // namespace vault_test
