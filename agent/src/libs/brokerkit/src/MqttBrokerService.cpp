#include <arvolt/brokerkit/MqttBrokerService.h>

#include <Poco/Environment.h>
#include <Poco/Path.h>
#include <Poco/Process.h>
#include <Poco/Thread.h>

#include <cerrno>
#include <stdexcept>

#include <sys/types.h>
#include <sys/wait.h>

namespace arvolt {

class MqttBrokerService::Private
{
public:
    std::string configurationFile;
    std::string executable;
    int pid = 0;
    std::unique_ptr<Poco::Pipe> stdError;

    // An ended child that was not waited for still counts as running for a signal test; ask
    // without blocking whether it has ended.
    bool running() const
    {
        if (pid <= 0) {
            return false;
        }
        int status = 0;
        pid_t const result = ::waitpid(pid, &status, WNOHANG);
        if (result == 0) {
            return true;
        }
        if (result == pid) {
            return false;
        }
        return Poco::Process::isRunning(pid);
    }
};

MqttBrokerService::MqttBrokerService(std::string const& configurationFile) : d(std::make_unique<Private>())
{
    d->configurationFile = configurationFile;
    std::string const path = Poco::Environment::get("PATH");
    for (char const* name : {"mosquitto.exe", "mosquitto"}) {
        Poco::Path found;
        if (Poco::Path::find(path, name, found)) {
            d->executable = found.toString();
            return;
        }
    }
    throw std::runtime_error("Test setup failed: Cannot find Mosquitto executable in current path!");
}

MqttBrokerService::~MqttBrokerService()
{
    // A broker left running would outlive the test and keep the runner's output pipe open.
    stop();
}

bool MqttBrokerService::start()
{
    d->stdError = std::make_unique<Poco::Pipe>();
    Poco::ProcessHandle const handle = Poco::Process::launch(d->executable, {"-c", d->configurationFile},
                                                             nullptr, nullptr, d->stdError.get());
    d->pid = handle.id();
    Poco::Thread::sleep(1000);
    return d->running();
}

void MqttBrokerService::stop()
{
    if (d->running()) {
        Poco::Process::kill(d->pid);
    }
    if (d->pid > 0) {
        // Reap it, so that it is gone and its port is free when stop returns.
        int status = 0;
        while (::waitpid(d->pid, &status, 0) < 0 && errno == EINTR) {
        }
        d->pid = 0;
    }
    d->stdError.reset();
}

Poco::Pipe* MqttBrokerService::stdError() const
{
    return d->stdError.get();
}

} // namespace arvolt
