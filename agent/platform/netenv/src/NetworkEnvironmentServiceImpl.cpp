/*
 * Lists the host's IP addresses and reports when the set of them changes. One helper walks the
 * system's address list and feeds both the public listing and the snapshot used for comparing. The
 * constructor takes a first snapshot and starts a thread that rescans after each waiting period
 * until the destructor stops it. Two mutexes keep separate matters apart: one serialises scans
 * together with their notifications, the other guards the stop flag.
 */
#include <IoT/NetworkEnvironment/NetworkEnvironmentServiceImpl.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>

namespace IoT {
namespace NetworkEnvironment {

namespace {

std::chrono::milliseconds const pollPeriod(1000);

// The text form of an IPv4 or IPv6 address; empty for other families.
bool addressOf(sockaddr const* address, AddressInfo& info)
{
    // getifaddrs may list an interface without an address, so a null pointer is an ordinary case.
    if (address == nullptr) {
        return false;
    }
    // Sized for the longest IPv6 text, which also leaves room for IPv4.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        auto const* in = reinterpret_cast<sockaddr_in const*>(address);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr) {
            return false;
        }
        info = AddressInfo{4, text};
        return true;
    }
    if (address->sa_family == AF_INET6) {
        auto const* in6 = reinterpret_cast<sockaddr_in6 const*>(address);
        if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text)) == nullptr) {
            return false;
        }
        info = AddressInfo{6, text};
        return true;
    }
    return false;
}

// Calls fn once for each IPv4 or IPv6 address. The entry is freed after the walk, so fn must copy
// what it wants to keep. When the system call fails, fn is not called at all.
template <class Fn> void forEachAddress(Fn fn)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return;
    }
    for (ifaddrs const* entry = list; entry != nullptr; entry = entry->ifa_next) {
        AddressInfo info{0, std::string()};
        if (entry->ifa_name == nullptr || !addressOf(entry->ifa_addr, info)) {
            continue;
        }
        fn(*entry, info);
    }
    freeifaddrs(list);
}

} // namespace

// The snapshot is taken before the thread exists, so addresses present at construction are not
// reported as added.
NetworkEnvironmentServiceImpl::NetworkEnvironmentServiceImpl() : known_(currentAddresses()), stopping_(false)
{
    thread_ = std::thread([this] { run(); });
}

NetworkEnvironmentServiceImpl::~NetworkEnvironmentServiceImpl()
{
    {
        // Setting the flag under the mutex prevents a lost wake-up between the monitor's check of
        // the flag and its going to sleep.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // Waits for a scan in progress, and its handlers, to finish before the members are destroyed.
    thread_.join();
}

std::vector<NetworkInterface> NetworkEnvironmentServiceImpl::enumerateInterfaces(int) const
{
    std::vector<NetworkInterface> interfaces;
    forEachAddress([&](ifaddrs const& entry, AddressInfo const& info) {
        if ((entry.ifa_flags & IFF_UP) == 0) {
            return;
        }
        // The system lists one entry per address, so an interface with an IPv4 and an IPv6 address
        // comes up twice and must be merged by name.
        auto found = std::find_if(interfaces.begin(), interfaces.end(), [&](NetworkInterface const& known) {
            return known.name == entry.ifa_name;
        });
        if (found == interfaces.end()) {
            interfaces.push_back(
                NetworkInterface{entry.ifa_name, (entry.ifa_flags & IFF_LOOPBACK) != 0, true, {}});
            // push_back may have moved the elements, so the iterator has to be taken again.
            found = interfaces.end() - 1;
        }
        found->addresses.push_back(info);
    });
    return interfaces;
}

NetworkEnvironmentServiceImpl::AddressSet NetworkEnvironmentServiceImpl::currentAddresses()
{
    AddressSet addresses;
    forEachAddress([&](ifaddrs const& entry, AddressInfo const& info) {
        if ((entry.ifa_flags & IFF_UP) != 0) {
            addresses.emplace(entry.ifa_name, info.address);
        }
    });
    return addresses;
}

void NetworkEnvironmentServiceImpl::rescanForTesting()
{
    scan();
}

void NetworkEnvironmentServiceImpl::scan()
{
    // One scan at a time, so that a change is reported once, by whoever saw it first.
    std::lock_guard<std::mutex> lock(scanMutex_);
    AddressSet const now = currentAddresses();
    bool const added =
        std::any_of(now.begin(), now.end(), [&](auto const& pair) { return known_.count(pair) == 0; });
    bool const removed =
        std::any_of(known_.begin(), known_.end(), [&](auto const& pair) { return now.count(pair) == 0; });
    // Stored before notifying, so a handler that throws does not cause the same change to be
    // reported again by the next scan.
    known_ = now;
    if (!added && !removed) {
        return;
    }
    // If one address is replaced by another between two scans, both flags are set and a single
    // CHANGE_OTHER is fired, not two events.
    ChangeType const change = added && removed ? CHANGE_OTHER : (added ? CHANGE_ADDED : CHANGE_REMOVED);
    // Handlers run with scanMutex_ held, so they must not start another scan on the same thread.
    networkEnvironmentChanged.notify(this, change);
}

void NetworkEnvironmentServiceImpl::run()
{
    std::unique_lock<std::mutex> lock(stopMutex_);
    // wait_for returns the flag's value: false after a full period, which leads to a scan, and
    // true once stopping, which ends the loop without waiting out the period.
    while (!stopped_.wait_for(lock, pollPeriod, [this] { return stopping_; })) {
        // Released during the scan so that the destructor can set the flag without waiting for
        // handlers; wait_for needs it locked again.
        lock.unlock();
        try {
            scan();
        } catch (...) {
            // A failing handler leaves the monitor running.
        }
        lock.lock();
    }
}

} // namespace NetworkEnvironment
} // namespace IoT
