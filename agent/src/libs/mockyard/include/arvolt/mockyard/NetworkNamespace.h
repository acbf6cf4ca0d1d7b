#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace arvolt {
namespace testHelper {

// Hosts other than the loopback one for a test. run() starts a copy of the test program that runs
// only the current test, inside a new user and network namespace (`unshare --user --map-root-user
// --net`, unprivileged where user namespaces are enabled). There `lo` is up and a veth pair joins
// hostAddress (10.77.0.1/24) and peerAddress (10.77.0.2/24). With OneHost both ends stay in that
// namespace; with TwoHosts the peer's end moves into a second network namespace (held by a thread
// of the child, reached by nsenter), so that traffic between the two addresses crosses the pair.
//
//   TEST(RelayTest, SenderReachesTheCollector)
//   {
//       using arvolt::testHelper::NetworkNamespace;
//       NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
//           // serve on NetworkNamespace::hostAddress here, then reach it from the peer:
//           net.onPeer([] { /* sockets made here are the peer's */ });
//       });
//   }
//
// The body runs in the child only and sees none of the parent's state, so it belongs in a plain
// TEST (a fixture is set up in the child again). The parent reports the child's failures as the
// test's own, its skip as a skip, and skips the test with the reason where no namespace can be made.
class NetworkNamespace
{
public:
    enum Layout { OneHost, TwoHosts };

    static constexpr char const* hostAddress = "10.77.0.1";
    static constexpr char const* peerAddress = "10.77.0.2";
    static constexpr char const* hostInterface = "veth-host";
    static constexpr char const* peerInterface = "veth-peer";

    static void run(Layout layout, std::function<void(NetworkNamespace&)> const& body)
    {
        if (isChild()) {
            NetworkNamespace net(layout);
            body(net);
            return;
        }
        if (!unavailableReason().empty()) {
            GTEST_SKIP() << unavailableReason();
        }
        ::testing::TestInfo const* test = ::testing::UnitTest::GetInstance()->current_test_info();
        ChildRun const child = runInChild(std::string(test->test_suite_name()) + "." + test->name());
        if (child.code != 0) {
            ADD_FAILURE() << "The test failed in its network namespace (exit " << child.code << "):\n"
                          << child.output;
        } else if (child.output.find("[  SKIPPED ] 1 test") != std::string::npos) {
            GTEST_SKIP() << "Skipped in its network namespace:\n" << child.output;
        } else if (child.output.find("[  PASSED  ] 1 test.") == std::string::npos) {
            ADD_FAILURE() << "The copy of the test program ran no test:\n" << child.output;
        }
    }

    // Why no namespace with a veth pair can be made on this machine; empty when one can. Asked once.
    static std::string const& unavailableReason();

    // For programs that are no tests (benchmarks). relaunch() runs this program again with the given
    // arguments and the same standard streams inside a new user and network namespace, and gives its
    // exit code; there inNamespace() is true and make() sets the pair up as run() does for a test body.
    static bool inNamespace();
    static int relaunch(std::vector<std::string> const& arguments);
    static std::unique_ptr<NetworkNamespace> make(Layout layout);

    ~NetworkNamespace();
    NetworkNamespace(NetworkNamespace const&) = delete;
    NetworkNamespace& operator=(NetworkNamespace const&) = delete;

    Layout layout() const;

    // Runs the function to its end on a thread in the peer's network namespace (with OneHost, on a
    // thread of the host's); sockets made there, and threads started from there, are the peer's.
    // Its exception is passed on.
    void onPeer(std::function<void()> const& fn) const;

    // Runs a program in the peer's network namespace (nsenter) and gives its output; throws
    // Poco::RuntimeException with the output when it fails.
    std::string peerCommand(std::vector<std::string> const& command) const;

    // Runs a program here, as peerCommand does.
    static std::string command(std::vector<std::string> const& command);

private:
    class Peer;

    explicit NetworkNamespace(Layout layout);

    struct ChildRun
    {
        int code;
        std::string output;
    };

    // Whether this process is the copy that runs the body.
    static bool isChild();
    // Runs the test program again under unshare with only that test; its exit code and output.
    static ChildRun runInChild(std::string const& filter);

    Layout layout_;
    std::unique_ptr<Peer> peer_;
};

} // namespace testHelper
} // namespace arvolt
