/*
 * Builds the surroundings in which services are created and keeps a trace of what they do.
 * Agent::registerType puts a RecordingCreator into the factory; once a repository asks for the
 * type, the creator returns a RecordingService that shares the agent's Journal and member stream
 * type. A lifecycle step enters the journal before a configured failure is thrown, so the failing
 * step shows up too. Services refer to the Agent's journal without owning it and write to it even
 * from their destructor, so the Agent must outlive them.
 */
#pragma once

// A small agent environment for the service library's tests: the type and stream repositories with
// the agent identity and the status type, a factory, and a recording test service.

#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>
#include <Poco/UUIDGenerator.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace servicetest {

using arvolt::HistoryStream;
using arvolt::core::streamcore::StreamGroup;
using arvolt::core::streamcore::StreamRepository;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::StreamTypeRepository;
using arvolt::utils::Version;

// What the services of one test did, in order ("<name>:<step>").
struct Journal
{
    // Held by add() and by Agent::steps() while they touch the list.
    std::mutex mutex;
    std::vector<std::string> steps;

    void add(std::string const& step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(step);
    }
};

// A method bound to a callable, as the bundle skeleton binds member functions.
class FunctionMethod : public arvolt::Method
{
public:
    using Body = std::function<void(arvolt::Service&, StreamGroup&, Inputs const&, Outputs const&)>;

    FunctionMethod(std::string name, arvolt::ParamViewCollection<StreamType> inputs,
                   arvolt::ParamViewCollection<StreamType> outputs, Body body)
        : Method(std::move(name), std::move(inputs), std::move(outputs)), body_(std::move(body))
    {
    }

    // The implicit copy constructor copies the callable as well, so whatever it captured by
    // pointer is shared between the clones.
    std::unique_ptr<Method> clone() const override { return std::make_unique<FunctionMethod>(*this); }

protected:
    // The service comes in with each call, so a body need not capture the instance it works on.
    void executeImpl(arvolt::Service& service, StreamGroup& group, Inputs const& inputs,
                     Outputs const& outputs) const override
    {
        body_(service, group, inputs, outputs);
    }

private:
    Body body_;
};

// Records every step; the node's "FailIn" names a step that throws, "FailShutdown" makes shutdown
// throw too. setMembers publishes the method "Touch" and the member stream "Out".
class RecordingService : public arvolt::Service
{
public:
    RecordingService(Poco::Logger& logger, Journal& journal, StreamType* memberType)
        : Service(logger), journal_(journal), memberType_(memberType)
    {
    }

    // The name is known only after preInit; a service destroyed earlier would record ":destroyed"
    // with nothing in front.
    ~RecordingService() override { journal_.add(name_ + ":destroyed"); }

    void setMembers(arvolt::MemberRepository& members, StreamTypeRepository const&) override
    {
        // Runs first, so with FailIn set to "setMembers" neither the stream nor the method is
        // published.
        step("setMembers");
        members.addStream("Out", new HistoryStream(memberType_, 2));
        // Captures the journal's address rather than this; the instance arrives as s. The downcast
        // relies on the method being run on a RecordingService. For service T1 with member group
        // T1 the entry reads "T1:Touch:T1".
        auto* journal = &journal_;
        members.addMethod(std::make_unique<FunctionMethod>(
            "Touch", arvolt::ParamViewCollection<StreamType>(), arvolt::ParamViewCollection<StreamType>(),
            [journal](arvolt::Service& s, StreamGroup& group, auto const&, auto const&) {
                journal->add(static_cast<RecordingService&>(s).name_ + ":Touch:" + group.GetFullName());
            }));
    }

    void preInit(INode const& node, arvolt::ServiceArgs const&) override
    {
        arvolt::core::serialization::NodeRef const ref(node);
        // Name and switches are read before step(), so that the entry already carries the name and
        // FailIn set to "preInit" takes effect in this very call. A repeated preInit replaces all
        // three values.
        name_ = ref["Name"].GetValue();
        failIn_ = ref["FailIn"].GetValue();
        // Presence alone counts: FailShutdown='0' makes shutdown throw as well.
        failShutdown_ = ref["FailShutdown"].Exists();
        step("preInit");
    }

    void init(INode const&, arvolt::ServiceArgs const&) override { step("init"); }

    // Called ahead of preInit, while name_ is still empty, hence the fixed "?" in the entry. The
    // pointer is kept so that a test can compare it with the descriptor.
    void setStateAccessor(arvolt::StateAccessor& accessor) override
    {
        accessor_ = &accessor;
        Service::setStateAccessor(accessor);
        journal_.add("?:setStateAccessor");
    }

    // Records before it throws, so a failed shutdown is visible too. It does not go through
    // step(), so FailIn cannot name it; FailShutdown is the switch for it.
    void shutdown() override
    {
        journal_.add(name_ + ":shutdown");
        if (failShutdown_) {
            throw std::runtime_error("shutdown failed");
        }
    }

    arvolt::StateAccessor* accessor_ = nullptr;

private:
    // For a service named Bad with FailIn set to "init", the journal gets "Bad:init" and then
    // "init failed" is thrown.
    void step(std::string const& what)
    {
        journal_.add(name_ + ":" + what);
        if (failIn_ == what) {
            throw std::runtime_error(what + " failed");
        }
    }

    Journal& journal_;
    StreamType* memberType_;
    std::string name_;
    std::string failIn_;
    bool failShutdown_ = false;
};

// Two versions of a type give the same service class here, so the tag is what tells them apart: an
// entry such as "create:1.1.0:ServiceTest" shows which registration was chosen and which logger
// was passed on.
class RecordingCreator : public arvolt::ICreator<arvolt::Service>
{
public:
    RecordingCreator(Journal& journal, StreamType* memberType, std::string tag)
        : journal_(journal), memberType_(memberType), tag_(std::move(tag))
    {
    }

    arvolt::Service* create(Poco::Logger& logger) override
    {
        journal_.add("create:" + tag_ + ":" + logger.name());
        return new RecordingService(logger, journal_, memberType_);
    }

private:
    Journal& journal_;
    StreamType* memberType_;
    std::string tag_;
};

// The repositories an agent would hold, with its identity in "BaseClientInfo" and the status type.
struct Agent
{
    // Declared first because the repositories are built from it; likewise types precedes factory,
    // which takes its address. Poco keeps one logger per name, so two agents in one test share
    // this one and its channel.
    Poco::Logger& logger = Poco::Logger::get("ServiceTest");
    StreamTypeRepository types{logger, '.'};
    StreamRepository streams{logger, '.'};
    arvolt::ServiceFactory factory{{}, &types};
    std::string uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    StreamType* memberType = nullptr;
    Journal journal;

    // Each type is completed by CreateOffsets() before a stream or sample uses it. The identity is
    // pushed as a sample because status paths start with its ClientId.
    Agent()
    {
        StreamType* identity = types.Add("BaseClientInfo")->Add(Version(1, 0, 0));
        identity->Add("ClientId", arvolt::BaseType::String, 1);
        identity->CreateOffsets();
        auto* base = new HistoryStream(identity, 1);
        streams.add("BaseClientInfo", base);
        arvolt::core::streamcore::Sample sample(identity);
        sample.Set(sample.EntryId("ClientId"), uuid);
        base->pushNew(sample, arvolt::CallerId());

        // Only the type is registered here; the status stream itself is left to the code under
        // test.
        StreamType* status = types.Add("ServiceStatus")->Add(Version(2, 0, 0));
        status->Add("Active", arvolt::BaseType::Bool, 1)
            .Add("ErrNo", arvolt::BaseType::Int8, 1)
            .Add("ErrDescription", arvolt::BaseType::String, 1);
        status->CreateOffsets();

        memberType = types.Add("Reading")->Add(Version(1, 0, 0));
        memberType->Add("value", arvolt::BaseType::Int32, 1);
        memberType->CreateOffsets();
    }

    // Registers a recording creator for the type under the version.
    void registerType(std::string const& type, Version const& version, std::string const& tag = "")
    {
        // The map yields a null pointer for a type not seen before, so the collection is made on
        // first use and later versions join it. Its name appears in errors such as "Version 3.0.0
        // does not exist in the collection Ticker".
        auto& creators = factory.creators[type];
        if (!creators) {
            creators =
                std::make_shared<arvolt::utils::VersionedCollection<arvolt::ICreator<arvolt::Service>>>();
            creators->collectionName = type;
        }
        // Without a tag the version serves as one: Version(1, 1, 0) is recorded as "1.1.0".
        creators->Add(new RecordingCreator(journal, memberType, tag.empty() ? version.toString() : tag),
                      version);
    }

    // Pass the repository under test when a service has to reach it during init; otherwise that
    // pointer is null.
    arvolt::ServiceArgs args(arvolt::ServiceRepository* services = nullptr)
    {
        return arvolt::ServiceArgs{{}, &streams, &types, nullptr, services, &factory, &logger};
    }

    // Spelled out here instead of calling arvolt::serviceStatusStreamPath, so that a test can
    // check one against the other. For Ticker and T1 it is the uuid followed by
    // ".Ticker.T1.ServiceStatus".
    std::string statusPath(std::string const& type, std::string const& name) const
    {
        return uuid + "." + type + "." + name + ".ServiceStatus";
    }

    // Returns a copy made under the lock, so a reference from steps().back() is valid only within
    // the same expression.
    std::vector<std::string> steps()
    {
        std::lock_guard<std::mutex> lock(journal.mutex);
        return journal.steps;
    }
};

} // namespace servicetest
