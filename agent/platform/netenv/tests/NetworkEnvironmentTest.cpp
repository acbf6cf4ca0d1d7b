/*
 * Runs the network watcher against real interfaces whose addresses are altered with the ip
 * command. The first test compares the listing with the addresses expected in the namespace. The
 * second adds, removes and swaps addresses, and expects exactly one event of the right kind after
 * each step. Events may come from the monitor thread or from the test's own rescan, so they are
 * collected under a lock.
 */
#include <IoT/NetworkEnvironment/NetworkEnvironmentServiceImpl.h>

#include <arvolt/mockyard/NetworkNamespace.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Delegate.h>
#include <Poco/FileStream.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

using arvolt::testHelper::NetworkNamespace;
using namespace IoT::NetworkEnvironment;

namespace {

struct Changes
{
    void onChanged(ChangeType const& change)
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(change);
    }
    // Swapping empties the list in the same locked step that reads it, so no event is lost or
    // returned twice.
    std::vector<ChangeType> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<ChangeType> taken;
        taken.swap(seen);
        return taken;
    }
    std::mutex mutex;
    std::vector<ChangeType> seen;
};

// Matches IPv4 entries only; the same text under another IP version would not count.
bool holds(std::vector<NetworkInterface> const& interfaces, std::string const& name,
           std::string const& address)
{
    return std::any_of(interfaces.begin(), interfaces.end(), [&](NetworkInterface const& interface) {
        return interface.name == name &&
               std::any_of(
                   interface.addresses.begin(), interface.addresses.end(),
                   [&](AddressInfo const& info) { return info.ipVersion == 4 && info.address == address; });
    });
}

TEST(NetworkEnvironment, ListsTheInterfacesThatAreUpWithTheirAddresses)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        NetworkEnvironmentServiceImpl environment;
        auto const interfaces = environment.enumerateInterfaces(0);
        EXPECT_TRUE(holds(interfaces, "lo", "127.0.0.1"));
        EXPECT_TRUE(holds(interfaces, NetworkNamespace::hostInterface, NetworkNamespace::hostAddress));
        for (NetworkInterface const& interface : interfaces) {
            EXPECT_EQ(interface.loopback, interface.name == "lo");
            EXPECT_TRUE(interface.up);
            // An interface without an IP address must be left out, not listed with an empty
            // vector.
            EXPECT_FALSE(interface.addresses.empty());
        }
    });
}

TEST(NetworkEnvironment, TellsAddedRemovedAndBoth)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        NetworkEnvironmentServiceImpl environment;
        Changes changes;
        environment.networkEnvironmentChanged += Poco::delegate(&changes, &Changes::onChanged);
        auto const ip = [](std::vector<std::string> const& args) {
            std::vector<std::string> command{"ip", "addr"};
            command.insert(command.end(), args.begin(), args.end());
            NetworkNamespace::command(command);
        };
        // Returns the first non-empty batch of events. A rescan waits for a monitor scan under
        // way, including its notification, so the event is already recorded when take runs,
        // whichever thread saw the change.
        auto const next = [&] {
            std::vector<ChangeType> got;
            arvolt::testsupport::waitUntil([&] {
                environment.rescanForTesting();
                got = changes.take();
                return !got.empty();
            });
            return got;
        };
        ip({"add", "10.77.0.5/24", "dev", NetworkNamespace::hostInterface});
        // Comparing the whole vector also catches a change that is reported twice.
        EXPECT_EQ(next(), std::vector<ChangeType>{CHANGE_ADDED});
        EXPECT_TRUE(holds(environment.enumerateInterfaces(0), NetworkNamespace::hostInterface, "10.77.0.5"));
        ip({"del", "10.77.0.5/24", "dev", NetworkNamespace::hostInterface});
        EXPECT_EQ(next(), std::vector<ChangeType>{CHANGE_REMOVED});
        // One batch, so that no scan falls between the two.
        Poco::TemporaryFile batch;
        {
            // The inner scope closes the stream, so the commands are written out before ip reads
            // the file.
            Poco::FileOutputStream out(batch.path());
            out << "addr add 10.78.0.6/24 dev " << NetworkNamespace::hostInterface << "\n"
                << "addr del " << NetworkNamespace::hostAddress << "/24 dev "
                << NetworkNamespace::hostInterface << "\n";
        }
        NetworkNamespace::command({"ip", "-batch", batch.path()});
        // The new address is missing from the old snapshot and the host address from the new one,
        // so both differences fall into one scan.
        EXPECT_EQ(next(), std::vector<ChangeType>{CHANGE_OTHER});
        // Nothing has changed since the last scan, so this one must stay silent.
        environment.rescanForTesting();
        EXPECT_TRUE(changes.take().empty());
        // Needed before the scope ends: changes is declared after environment and so destroyed
        // first, while the monitor could still call it.
        environment.networkEnvironmentChanged -= Poco::delegate(&changes, &Changes::onChanged);
    });
}

} // namespace
