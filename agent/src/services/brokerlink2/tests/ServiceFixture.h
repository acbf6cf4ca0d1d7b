#pragma once

#include "Fixtures.h"
#include "Waiting.h"

#include <arvolt/serialization/XmlArchive.h>

#include <Poco/Delegate.h>

#include <sstream>

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mqtt2test {

using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::utils::Version;

// Every sample pushed into one stream, for the lifetime of the object.
struct Watch
{
    explicit Watch(arvolt::IStream& stream) : stream(stream) { stream.subscribe(subscription); }
    ~Watch() { stream.unsubscribe(subscription); }
    void onPush(arvolt::core::streamcore::SubscriptionArgs& args) { samples.add(args.sample); }
    std::string text(std::size_t i) const { return samples.values().at(i).GetString(0); }

    arvolt::IStream& stream;
    brokertest::Recorder<Sample> samples;
    arvolt::core::streamcore::StreamSubscription subscription{arvolt::core::streamcore::Always(),
                                                              Poco::delegate(this, &Watch::onPush)};
};

// An agent of the test's own with the connector's bundle started, a String-first type "Raw" and an
// Int32-first type "Number".
struct Agent
{
    Agent()
    {
        Poco::File(base.path("bundles")).createDirectories();
        Poco::File(base.path("codeCache")).createDirectories();
        agent = std::make_unique<arvolt::DummyArvolt>(base.path("agent"), base.path("agent.log"));
        Poco::FileInputStream archive(BROKERLINK2_BUNDLE);
        agent->getBundleRepo()->installBundle(archive)->start();
        raw = agent->getStreamTypeRepo()->Add("TestBytes")->Add(Version(1, 0, 0));
        raw->Add("data", arvolt::BaseType::String, 1);
        raw->CreateOffsets();
        number = agent->getStreamTypeRepo()->Add("TestNumber")->Add(Version(1, 0, 0));
        number->Add("value", arvolt::BaseType::Int32, 1);
        number->CreateOffsets();
    }
    ~Agent()
    {
        services.clear();
        agent->shutdown();
    }

    arvolt::HistoryStream& addStream(std::string const& path, StreamType* type = nullptr)
    {
        return *static_cast<arvolt::HistoryStream*>(
            agent->getStreamRepo()->add(path, new arvolt::HistoryStream(type != nullptr ? type : raw, 5)));
    }
    arvolt::HistoryStream& stream(std::string const& path)
    {
        return agent->getStreamRepo()->get<arvolt::HistoryStream>(path);
    }

    void push(std::string const& path, std::string const& bytes)
    {
        Sample sample(raw);
        sample.Set(0, bytes);
        stream(path).pushNew(sample, arvolt::CallerId());
    }

    std::shared_ptr<arvolt::ServiceDescriptor> start(std::uint16_t port, std::string const& bindings,
                                                     std::string const& name = "Link2")
    {
        auto service = agent->addServiceAndInit(
            "<Service Name=\"" + name +
            "\" "
            "Type=\"BrokerLink2\"><ConnectionOptions><BrokerAddress>127.0.0.1</BrokerAddress><BrokerPort>" +
            std::to_string(port) +
            "</BrokerPort><KeepAliveInterval>5</KeepAliveInterval><RetryInterval>5</RetryInterval>"
            "</ConnectionOptions><Bindings>" +
            bindings + "</Bindings></Service>");
        if (service) {
            services.push_back(service);
        }
        return service;
    }

    StreamType* type(std::string const& name) const
    {
        return agent->getStreamTypeRepo()->Get("BrokerLink2." + name).Get(Version(1, 0, 0));
    }

    // Runs a method with one parameter sample (none when fill is empty) and, when given, a result stream.
    void call(arvolt::ServiceDescriptor& service, std::string const& method, std::string const& typeName,
              std::function<void(Sample&)> const& fill, arvolt::HistoryStream* result = nullptr)
    {
        auto call = service.method(method).execute();
        arvolt::HistoryStream input(typeName.empty() ? raw : type(typeName), 1);
        if (fill) {
            Sample sample(input.streamType());
            fill(sample);
            input.pushNew(sample, arvolt::CallerId());
            call.withInputParam(input);
        }
        if (result != nullptr) {
            call.withOutputParam(*result);
        }
        call.synchronously();
    }

    arvolt::testsupport::TempDir base;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    StreamType* raw = nullptr;
    StreamType* number = nullptr;
    std::vector<std::shared_ptr<arvolt::ServiceDescriptor>> services;
};

inline std::string binding(std::string const& stream, std::string const& topic, char const* direction,
                           int qos = 1)
{
    return "<Binding><Stream>" + stream + "</Stream><Topic>" + topic + "</Topic><QoS>" + std::to_string(qos) +
           "</QoS><Direction>" + direction + "</Direction></Binding>";
}

// mosquitto_pub, once.
inline void publishWithTool(std::uint16_t port, std::string const& topic,
                            std::vector<std::string> const& message)
{
    std::vector<std::string> args{"-h", "127.0.0.1", "-p", std::to_string(port), "-q", "1", "-t", topic};
    args.insert(args.end(), message.begin(), message.end());
    brokertest::runProgram("/usr/bin/mosquitto_pub", args);
}

// mosquitto_sub on one topic, printing each payload as hex on a line of its own.
class ToolSubscriber
{
public:
    ToolSubscriber(std::uint16_t port, std::string const& topic)
    {
        // Line-buffered, so that each line reaches the pipe when it is printed.
        Poco::Process::Args args{"-oL",  "/usr/bin/mosquitto_sub",
                                 "-h",   "127.0.0.1",
                                 "-p",   std::to_string(port),
                                 "-q",   "1",
                                 "-t",   topic,
                                 "-d",   "-F",
                                 "<%x>", "-W",
                                 "60"};
        handle_ = std::make_unique<Poco::ProcessHandle>(
            Poco::Process::launch("/usr/bin/stdbuf", args, nullptr, &out_, nullptr));
        reader_ = std::thread([this] {
            Poco::PipeInputStream in(out_);
            std::string line;
            while (std::getline(in, line)) {
                if (line.find("received SUBACK") != std::string::npos) {
                    subscribed_.add(true);
                } else if (line.size() >= 2 && line.front() == '<' && line.back() == '>') {
                    payloads.add(line.substr(1, line.size() - 2));
                }
            }
        });
    }
    ~ToolSubscriber()
    {
        Poco::Process::kill(*handle_);
        handle_->wait();
        reader_.join();
    }
    bool waitSubscribed() { return subscribed_.waitForCount(1); }

    // Hex texts of the payloads, in arrival order.
    brokertest::Recorder<std::string> payloads;

private:
    Poco::Pipe out_;
    std::unique_ptr<Poco::ProcessHandle> handle_;
    std::thread reader_;
    brokertest::Recorder<bool> subscribed_;
};

inline std::string hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace mqtt2test
