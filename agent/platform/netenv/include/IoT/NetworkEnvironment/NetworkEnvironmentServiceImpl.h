#pragma once

#include <Poco/BasicEvent.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace IoT {
namespace NetworkEnvironment {

enum ChangeType { CHANGE_ADDED = 1, CHANGE_REMOVED = 2, CHANGE_OTHER = 3 };

struct AddressInfo
{
    int ipVersion; // 4 or 6
    std::string address;
};

struct NetworkInterface
{
    std::string name;
    bool loopback;
    bool up;
    std::vector<AddressInfo> addresses;
};

// Watches the system's addresses: a monitor thread compares the (interface, address) pairs every
// 1000 ms and fires the change event when they differ.
class NetworkEnvironmentServiceImpl
{
public:
    NetworkEnvironmentServiceImpl();
    ~NetworkEnvironmentServiceImpl();
    NetworkEnvironmentServiceImpl(NetworkEnvironmentServiceImpl const&) = delete;
    NetworkEnvironmentServiceImpl& operator=(NetworkEnvironmentServiceImpl const&) = delete;

    // With options 0, the interfaces that are up and have an IP address, in the system's order.
    std::vector<NetworkInterface> enumerateInterfaces(int options) const;

    // Scans now on the caller's thread, firing the event as the monitor would.
    void rescanForTesting();

    // Fired with CHANGE_ADDED when addresses were only added, CHANGE_REMOVED when only removed,
    // CHANGE_OTHER when both.
    Poco::BasicEvent<ChangeType const> networkEnvironmentChanged;

private:
    using AddressSet = std::set<std::pair<std::string, std::string>>;

    static AddressSet currentAddresses();
    void scan();
    void run();

    std::mutex scanMutex_;
    AddressSet known_;
    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopping_;
    std::thread thread_;
};

} // namespace NetworkEnvironment
} // namespace IoT
