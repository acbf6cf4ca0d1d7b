#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace arvolt {
namespace testsupport {

// Connections to one TCP server that hold its threads: each sends nothing after connecting (an empty
// trickle), or the trickle text one byte a second and then a letter a second for as long as the
// server keeps it open. A peer ends when the server closes its connection.
class SlowPeers
{
public:
    // Connects all of them before it returns; throws std::runtime_error when one cannot connect.
    SlowPeers(std::string const& address, std::uint16_t port, unsigned count, std::string trickle);
    ~SlowPeers();
    SlowPeers(SlowPeers const&) = delete;
    SlowPeers& operator=(SlowPeers const&) = delete;

    // How many the server has closed so far.
    unsigned closed() const;
    unsigned count() const { return static_cast<unsigned>(sockets_.size()); }

private:
    void trickleAll();

    std::string const trickle_;
    std::vector<int> sockets_;
    std::vector<bool> ended_;
    std::size_t sent_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace testsupport
} // namespace arvolt
