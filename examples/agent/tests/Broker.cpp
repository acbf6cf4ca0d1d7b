/*
 * Runs a mosquitto process for the tests. The constructor picks a port, writes the configuration
 * once and starts the broker; start() and stop() then replace the process while port and folder
 * stay the same. Readiness is judged from outside, by connecting to the port and by reading the
 * broker's log file.
 */
#include "Broker.h"

#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace example_test {

using arvolt::testsupport::waitUntil;

bool accepts(std::uint16_t port)
{
    try {
        Poco::Net::StreamSocket probe(Poco::Net::SocketAddress("127.0.0.1", port));
        return true;
    } catch (Poco::Exception const&) {
        return false;
    }
}

Broker::Broker(std::string const& folder) : folder_(folder), config_(folder + "/mosquitto.conf")
{
    Poco::File(folder_).createDirectories();
    // Port 0 makes the system pick a free one; the socket is closed again so that mosquitto can
    // bind that number.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    port_ = socket.address().port();
    socket.close();
    std::ofstream(config_) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n"
                           << "persistence true\npersistence_location " << folder_ << "/\n"
                           << "log_dest file " << folder_ << "/mosquitto.log\nlog_type all\n"
                           << "user " << (::getuid() == 0 ? "root" : "mosquitto") << "\n";
    start();
}

Broker::~Broker()
{
    process_.reset();
}

// A stopped broker's port can stay taken for a moment: a start that does not come up is tried again.
void Broker::start()
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        process_ =
            std::make_unique<Child>(programOnPath("mosquitto"), std::vector<std::string>{"-c", config_});
        // Polling also ends when the process exits, so a broker that fails early does not cost the
        // whole deadline. The second accepts() tells the two outcomes apart.
        if (waitUntil([this] {
                return accepts(port_) || process_->waitForExit(std::chrono::milliseconds(0)) >= 0;
            }) &&
            accepts(port_)) {
            return;
        }
        process_.reset();
    }
    // A std::runtime_error, so that the test's report shows the text and the broker's last words.
    std::string log;
    try {
        log = arvolt::testsupport::readFile(folder_ + "/mosquitto.log");
    } catch (Poco::Exception const&) {
    }
    // At most the last 2000 characters: a log of 2500 is cut at 500, and a shorter one is shown
    // whole, since the unsigned subtraction would wrap.
    throw std::runtime_error("mosquitto did not start on port " + std::to_string(port_) +
                             "; its log ends:\n" + log.substr(log.size() > 2000 ? log.size() - 2000 : 0));
}

void Broker::stop()
{
    if (!process_) {
        return;
    }
    process_->signal(SIGTERM);
    // If either wait fails, process_ is kept, so the destructor still ends the process.
    if (process_->waitForExit(arvolt::testsupport::defaultDeadline) < 0 ||
        !waitUntil([this] { return !accepts(port_); })) {
        throw std::runtime_error("mosquitto did not go away from port " + std::to_string(port_));
    }
    process_.reset();
}

bool Broker::waitForSubscription(std::string const& clientId) const
{
    std::string const acknowledged = "Sending SUBACK to " + clientId;
    return waitUntil([&] {
        try {
            return arvolt::testsupport::readFile(folder_ + "/mosquitto.log").find(acknowledged) !=
                   std::string::npos;
        } catch (Poco::Exception const&) {
            // A log that cannot be read yet counts as no acknowledgement, and the polling goes on.
            return false;
        }
    });
}

} // namespace example_test
