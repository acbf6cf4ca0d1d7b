/*
 * Starts a mosquitto process for tests, with its files in a directory of its own. The constructor
 * first makes the certificates and the password file, because the configuration refers to them,
 * and then tries to start the broker on free ports. It returns only once the listeners accept
 * connections and throws after five failed attempts. The destructor stops the process.
 */
#include "TestBroker.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Path.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <Poco/Thread.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace brokertest {

TestBroker::TestBroker(Options const& options)
{
    dir_.createDirectories();
    // Made absolute because the path goes into the configuration and into the arguments of other
    // programs, where it must not depend on a working directory.
    directory_ = Poco::Path(dir_.path()).absolute().toString();
    if (options.tls) {
        makeCertificates();
    }
    if (!options.user.empty()) {
        // Here -c creates the file and -b takes the password from the arguments, so the program
        // doesn't prompt.
        runProgram("/usr/bin/mosquitto_passwd",
                   {"-b", "-c", directory_ + "/passwords", options.user, options.password});
    }
    // A free port can be taken by someone else before the broker binds it: try again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce(options)) {
            return;
        }
    }
    throw Poco::RuntimeException("mosquitto did not start");
}

TestBroker::~TestBroker()
{
    if (process_) {
        process_->stop();
    }
}

std::string TestBroker::caFile() const
{
    return directory_ + "/ca.crt";
}

void TestBroker::makeCertificates()
{
    std::string const d = directory_ + "/";
    runProgram("/usr/bin/openssl", {"req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "2", "-nodes",
                                    "-keyout", d + "ca.key", "-out", d + "ca.crt", "-subj", "/CN=Test CA"});
    // Both certificates are signed by the same CA, so a client that trusts it can reject the
    // second one only for its host name.
    for (std::string const host : {"localhost", "other.invalid"}) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before openssl reads it.
        std::ofstream(d + host + ".ext") << "subjectAltName=DNS:" << host << "\n";
        runProgram("/usr/bin/openssl",
                   {"req", "-newkey", "rsa:2048", "-sha256", "-nodes", "-keyout", d + host + ".key", "-out",
                    d + host + ".csr", "-subj", "/CN=" + host});
        runProgram("/usr/bin/openssl", {"x509", "-req", "-in", d + host + ".csr", "-CA", d + "ca.crt",
                                        "-CAkey", d + "ca.key", "-CAcreateserial", "-out", d + host + ".crt",
                                        "-days", "2", "-sha256", "-extfile", d + host + ".ext"});
    }
}

bool TestBroker::startOnce(Options const& options)
{
    port_ = freePort();
    std::ostringstream config;
    // With this setting access rules belong to the listener named before them, which is why
    // access() is called again after each listener line.
    config << "per_listener_settings true\n";
    // Started as root, mosquitto would otherwise switch to an unprivileged user, who may not be
    // able to read the keys or write the log here.
    config << "user root\n";
    config << "log_dest file " << directory_ << "/mosquitto.log\n";
    auto access = [&config, &options, this] {
        if (options.user.empty()) {
            config << "allow_anonymous true\n";
        } else {
            config << "allow_anonymous false\npassword_file " << directory_ << "/passwords\n";
        }
    };
    config << "listener " << port_ << " 127.0.0.1\n";
    access();
    if (options.tls) {
        tlsPort_ = freePort();
        otherNameTlsPort_ = freePort();
        for (auto const& listener :
             {std::make_pair(tlsPort_, "localhost"), std::make_pair(otherNameTlsPort_, "other.invalid")}) {
            config << "listener " << listener.first << " 127.0.0.1\n";
            access();
            config << "cafile " << caFile() << "\ncertfile " << directory_ << "/" << listener.second
                   << ".crt\nkeyfile " << directory_ << "/" << listener.second << ".key\n";
        }
    }
    std::string const configFile = directory_ + "/mosquitto.conf";
    std::ofstream(configFile) << config.str();

    process_ = std::make_unique<arvolt::MqttBrokerService>(configFile);
    if (!process_->start()) {
        process_.reset();
        return false;
    }
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::uint16_t> ports{port_};
    if (options.tls) {
        ports.push_back(tlsPort_);
        ports.push_back(otherNameTlsPort_);
    }
    // A started process may not be listening yet, so each round connects to every port and
    // succeeds only if none refuses. The limit is 10 seconds per attempt, so five attempts can
    // wait about 50 seconds in all.
    while (std::chrono::steady_clock::now() < deadline) {
        bool all = true;
        for (auto const port : ports) {
            try {
                Poco::Net::StreamSocket probe(Poco::Net::SocketAddress("127.0.0.1", port));
            } catch (Poco::Exception const&) {
                all = false;
            }
        }
        if (all) {
            return true;
        }
        Poco::Thread::sleep(20);
    }
    // Stopped here because the destructor won't run if the constructor ends up throwing, and the
    // next attempt needs a fresh process.
    process_->stop();
    process_.reset();
    return false;
}

} // namespace brokertest
