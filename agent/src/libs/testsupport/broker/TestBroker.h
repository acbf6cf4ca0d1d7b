#pragma once

#include <arvolt/brokerkit/MqttBrokerService.h>
#include <arvolt/testsupport/Programs.h>

#include <Poco/Process.h>
#include <Poco/TemporaryFile.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brokertest {

// A client id or topic no other test process on the shared broker uses.
inline std::string uniqueId(std::string const& prefix)
{
    static std::atomic<int> counter{0};
    return prefix + "-" + std::to_string(Poco::Process::id()) + "-" + std::to_string(++counter);
}

// A mosquitto of the test's own on free loopback ports, with its files in a private directory.
// The TLS listeners use certificates made for the run: one for "localhost" and one for another
// host name, both signed by caFile().
class TestBroker
{
public:
    struct Options
    {
        bool tls = false;
        // When set, only this user with this password may connect.
        std::string user;
        std::string password;
    };

    explicit TestBroker(Options const& options);
    TestBroker() : TestBroker(Options()) {}
    ~TestBroker();
    TestBroker(TestBroker const&) = delete;
    TestBroker& operator=(TestBroker const&) = delete;

    std::uint16_t port() const { return port_; }
    std::uint16_t tlsPort() const { return tlsPort_; }
    std::uint16_t otherNameTlsPort() const { return otherNameTlsPort_; }
    std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    std::string caFile() const;
    std::string const& directory() const { return directory_; }

private:
    bool startOnce(Options const& options);
    void makeCertificates();

    Poco::TemporaryFile dir_;
    std::string directory_;
    std::uint16_t port_ = 0;
    std::uint16_t tlsPort_ = 0;
    std::uint16_t otherNameTlsPort_ = 0;
    std::unique_ptr<arvolt::MqttBrokerService> process_;
};

using arvolt::testsupport::freePort;
using arvolt::testsupport::runProgram;

} // namespace brokertest
