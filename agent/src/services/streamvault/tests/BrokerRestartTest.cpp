// An agent with the MQTT connector and a buffered stream on a SQLite storage that observes the
// connector's status and feeds a write-only binding at QoS 1. The broker is killed and restarted
// under a steady flow; a subscriber after the binding must get every record in order, and an
// independent mosquitto_sub checks the bytes that reached the broker.

#include "BufferedStream.h"

#include <arvolt/brokerkit/MqttBrokerService.h>
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Delegate.h>
#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/Path.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using arvolt::core::streamcore::Sample;
using arvolt::testsupport::waitUntil;
using arvolt::utils::Version;

constexpr std::chrono::milliseconds longDeadline{120000};

int restarts()
{
    char const* value = std::getenv("STREAMVAULT_BROKER_RESTARTS");
    return value != nullptr ? std::atoi(value) : 20;
}

// The payload of record n: text around the number with a NUL and bytes that are not text, so that a
// byte lost or changed on the way shows.
std::string payloadOf(int n)
{
    return std::string("rec\0", 4) + std::to_string(n) + "\xff\n";
}

int numberOf(std::string const& payload)
{
    return payload.size() > 6 ? std::atoi(payload.c_str() + 4) : -1;
}

std::string hexOf(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char const c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string bytesOf(std::string const& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

bool accepts(std::uint16_t port)
{
    try {
        Poco::Net::StreamSocket probe(Poco::Net::SocketAddress("127.0.0.1", port));
        return true;
    } catch (Poco::Exception const&) {
        return false;
    }
}

// A mosquitto on one loopback port that the test kills and starts again on the same port.
class RestartableBroker
{
public:
    explicit RestartableBroker(std::string const& directory)
    {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        port_ = socket.address().port();
        socket.close();
        std::string const config = directory + "/mosquitto.conf";
        std::ofstream(config) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\nuser root\n"
                              << "log_dest file " << directory << "/mosquitto.log\n";
        process_ = std::make_unique<arvolt::MqttBrokerService>(config);
        start();
    }
    ~RestartableBroker() { process_->stop(); }

    // A killed broker's port can stay taken for a moment: try a few times.
    void start()
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (process_->start() && waitUntil([this] { return accepts(port_); }))
                return;
            process_->stop();
        }
        throw Poco::RuntimeException("mosquitto did not start");
    }

    void kill()
    {
        process_->stop();
        if (!waitUntil([this] { return !accepts(port_); }))
            throw Poco::RuntimeException("mosquitto did not go away");
    }

    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_ = 0;
    std::unique_ptr<arvolt::MqttBrokerService> process_;
};

// A mosquitto_sub of its own on the topic, writing each payload as one hex line.
class IndependentSubscriber
{
public:
    IndependentSubscriber(std::uint16_t port, std::string const& topic)
    {
        Poco::Path program;
        if (!Poco::Path::find(Poco::Environment::get("PATH"), "mosquitto_sub", program))
            throw Poco::RuntimeException("mosquitto_sub not found");
        handle_ = std::make_unique<Poco::ProcessHandle>(
            Poco::Process::launch(program.toString(),
                                  {"-h", "127.0.0.1", "-p", std::to_string(port), "-t", topic, "-q", "1",
                                   "-i", "independent-" + std::to_string(Poco::Process::id()), "-F", "%x"},
                                  nullptr, &output_, nullptr));
        reader_ = std::thread([this] {
            Poco::PipeInputStream in(output_);
            std::string line;
            while (std::getline(in, line)) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
        });
    }

    ~IndependentSubscriber()
    {
        Poco::Process::kill(*handle_);
        handle_->wait();
        reader_.join();
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    Poco::Pipe output_;
    std::unique_ptr<Poco::ProcessHandle> handle_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The subscriber behind the binding: it sees a record only when the publish before it returned.
class Recorder
{
public:
    void onChange(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        numbers_.push_back(numberOf(args.sample.GetString(0)));
    }

    std::vector<int> numbers() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_;
    }

    // The highest number seen; with no gap, every number up to it was seen.
    int highest() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_.empty() ? -1 : *std::max_element(numbers_.begin(), numbers_.end());
    }

    arvolt::core::streamcore::StreamSubscription subscription{arvolt::core::streamcore::Always(),
                                                              Poco::delegate(this, &Recorder::onChange)};

private:
    mutable std::mutex mutex_;
    std::vector<int> numbers_;
};

// Keeps a subscription for the life of the object.
class Subscribed
{
public:
    Subscribed(arvolt::IStream& stream, arvolt::core::streamcore::StreamSubscription const& subscription)
        : stream_(stream), subscription_(subscription)
    {
        stream_.subscribe(subscription_);
    }
    ~Subscribed() { stream_.unsubscribe(subscription_); }

private:
    arvolt::IStream& stream_;
    arvolt::core::streamcore::StreamSubscription subscription_;
};

// Pushes numbered records into the source stream at a steady pace until stopped; held, it pushes none.
class Producer
{
public:
    Producer(arvolt::HistoryStream& source, arvolt::core::streamcore::StreamType* type)
        : thread_([this, &source, type] {
              std::unique_lock<std::mutex> lock(mutex_);
              while (!stop_) {
                  if (held_) {
                      changed_.wait(lock, [this] { return stop_ || !held_; });
                      continue;
                  }
                  Sample sample(type);
                  sample.Set(0, payloadOf(produced_));
                  pushing_ = true;
                  lock.unlock();
                  source.pushNew(sample, arvolt::CallerId());
                  lock.lock();
                  pushing_ = false;
                  ++produced_;
                  changed_.notify_all();
                  // The pace of the flow, not a wait for a state.
                  changed_.wait_for(lock, std::chrono::milliseconds(2), [this] { return stop_ || held_; });
              }
          })
    {
    }
    ~Producer() { stop(); }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // Returns once no push is under way: produced() then stays until release().
    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !pushing_; });
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

    int produced() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return produced_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool held_ = false;
    bool pushing_ = false;
    int produced_ = 0;
    std::thread thread_;
};

bool activeOf(arvolt::HistoryStream const& status)
{
    if (status.empty())
        return false;
    Sample const latest = status.getLatest();
    return latest.GetBool(latest.EntryId("Active"), 0);
}

TEST(BrokerRestartTest, EveryRecordReachesTheBrokerInOrderAcrossBrokerRestarts)
{
    arvolt::testsupport::TempDir dir;
    RestartableBroker broker(dir.path());
    IndependentSubscriber independent(broker.port(), "vault/records");

    Poco::File(dir.path("bundles")).createDirectories();
    Poco::File(dir.path("codeCache")).createDirectories();
    auto agent = std::make_unique<arvolt::DummyArvolt>(dir.path("agent"), dir.path("agent.log"));
    for (char const* bundle : {STREAMVAULT_BUNDLE, BROKERLINK_BUNDLE}) {
        Poco::FileInputStream archive(bundle);
        agent->getBundleRepo()->installBundle(archive)->start();
    }
    auto* types = agent->getStreamTypeRepo();
    auto* streams = agent->getStreamRepo();
    auto* recordType = types->Add("Test.Record")->Add(Version(1, 0, 0));
    recordType->Add("Payload", arvolt::BaseType::String, 1);
    recordType->CreateOffsets();
    auto* source = new arvolt::HistoryStream(recordType, 1);
    streams->add("records", source);
    // The buffered stream observes the connector's status, so that stream must be there first.
    auto& status = arvolt::ensureServiceStatusStream(*streams, *types, "BrokerLink", "Link");
    std::string const statusPath = arvolt::serviceStatusStreamPath(*streams, "BrokerLink", "Link");

    auto vault = agent->addServiceAndInit(
        "<Service Name=\"vault\" Type=\"StreamVault\"><Storages><Storage><Name>db</Name>"
        "<Backend>SQLite</Backend><Filename>" +
        dir.path("data/vault.db") +
        "</Filename><ReadAhead>20</ReadAhead><WriteCache>50</WriteCache></Storage></Storages>"
        "<Streams><Stream Name=\"buffered\" Source=\"records\" Observe=\"" +
        statusPath + "\" Storage=\"db\"/></Streams></Service>");
    ASSERT_TRUE(vault);
    auto link = agent->addServiceAndInit(
        "<Service Name=\"Link\" Type=\"BrokerLink\" BrokerAddress=\"tcp://127.0.0.1\" BrokerPort=\"" +
        std::to_string(broker.port()) +
        "\"><Resources><Resource Element=\"buffered\" Topic=\"vault/records\" QoS=\"1\" WriteOnly=\"true\" "
        "Serializer=\"Raw\"/></Resources></Service>");
    ASSERT_TRUE(link);

    auto& buffered = streams->get<arvolt::BufferedStream>("buffered");
    Recorder recorder;
    {
        Subscribed const subscribed(buffered, recorder.subscription);
        Producer producer(*source, recordType);
        int const rounds = restarts();
        int producedAtLastStart = 0;
        for (int round = 0; round < rounds; ++round) {
            // The flow passes before each kill, and records pile up while the broker is away. Records
            // made after the start go beside the delivery of those; then the flow is held until the
            // vault caught up: on a slow host an unbroken flow outruns the deliveries, and each
            // round's backlog would grow on the last.
            ASSERT_TRUE(waitUntil([&] { return producer.produced() >= producedAtLastStart + 20; }));
            producer.hold();
            int const last = producer.produced() - 1;
            ASSERT_TRUE(waitUntil([&] { return recorder.highest() >= last; }, longDeadline))
                << "round " << round << ": delivered up to " << recorder.highest() << " of " << last;
            producer.release();
            broker.kill();
            ASSERT_TRUE(waitUntil([&] { return !activeOf(status); }, longDeadline)) << "round " << round;
            int const down = producer.produced();
            ASSERT_TRUE(waitUntil([&] { return producer.produced() >= down + 20; }));
            // A record made after the kill cannot have been acknowledged, so it must not have
            // reached the subscriber behind the binding yet.
            EXPECT_LE(recorder.highest(), down) << "round " << round;
            producedAtLastStart = producer.produced();
            broker.start();
        }
        // The independent subscriber is back on the broker once it sees a record made after the
        // last start; from then on it misses nothing.
        ASSERT_TRUE(waitUntil(
            [&] {
                auto const lines = independent.lines();
                return std::any_of(lines.begin(), lines.end(), [&](std::string const& line) {
                    return numberOf(bytesOf(line)) >= producedAtLastStart;
                });
            },
            longDeadline));
        producer.stop();
        int const total = producer.produced();
        ASSERT_TRUE(waitUntil([&] { return recorder.highest() == total - 1; }, longDeadline))
            << "delivered up to " << recorder.highest() << " of " << total;
        std::string const last = hexOf(payloadOf(total - 1));
        ASSERT_TRUE(waitUntil([&] {
            auto const lines = independent.lines();
            return std::find(lines.begin(), lines.end(), last) != lines.end();
        }));

        // In order without a gap: a record comes only after every record before it; a repeat of
        // one already seen is allowed.
        auto const numbers = recorder.numbers();
        int highest = -1;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            ASSERT_LE(numbers[i], highest + 1) << "gap before position " << i;
            highest = std::max(highest, numbers[i]);
        }
        EXPECT_EQ(highest, total - 1);

        // What the broker passed on is exactly the bytes of records that were made.
        std::map<std::string, int> known;
        for (int n = 0; n < total; ++n)
            known.emplace(hexOf(payloadOf(n)), n);
        for (auto const& line : independent.lines())
            EXPECT_TRUE(known.count(line) == 1) << "unknown payload " << line;
    }

    link.reset();
    vault.reset();
    agent->shutdown();
}

} // namespace
