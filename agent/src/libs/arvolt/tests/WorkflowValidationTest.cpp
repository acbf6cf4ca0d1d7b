/*
 * Tests validateWorkflow against real service, stream and type repositories in which a small
 * service plays the engine. The fixture registers creators by service type, adds services from XML
 * and then asks for a file to be validated. The request reaches EngineMethod as a sample, and the
 * method notes it in the fixture's seen list, which service, creator and method all share by
 * pointer. Tests compare the returned bool, the captured error log and that list.
 */
#include "WorkflowValidation.h"
#include <arvolt/testsupport/LogCapture.h>

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/utils/VersionedCollection.h>

#include <Poco/Logger.h>
#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using arvolt::HistoryStream;
using arvolt::core::streamcore::StreamGroup;
using arvolt::core::streamcore::StreamRepository;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::StreamTypeRepository;
using arvolt::testsupport::ScopedCapture;
using arvolt::utils::Version;

// Plays the workflow engine: "ValidateWorkflow" records the file name it is given and throws for a
// name that starts with "bad".
class EngineMethod : public arvolt::Method
{
public:
    // paramsOf is static because it runs while the base class is still being built, before this
    // object's own members exist.
    EngineMethod(StreamType* params, std::vector<std::string>* seen)
        : Method("ValidateWorkflow", paramsOf(params), arvolt::ParamViewCollection<StreamType>()), _seen(seen)
    {
    }
    // The copy keeps the same _seen pointer, so a call on a clone is recorded in the same list as
    // one on the original.
    std::unique_ptr<Method> clone() const override { return std::make_unique<EngineMethod>(*this); }

protected:
    void executeImpl(arvolt::Service& service, StreamGroup&, Inputs const& inputs,
                     Outputs const&) const override
    {
        arvolt::core::streamcore::Sample const request = inputs.at(0)->getLatest();
        std::string const file = request.GetString(request.EntryId("workflowFilename"));
        // The note is made before the check below, so a refused file is listed too. The logger's
        // name in front tells which registration the called service came from, as in
        // "engine:bad.xml".
        _seen->push_back(service.getLogger().name() + ":" + file);
        if (file.rfind("bad", 0) == 0) {
            throw std::runtime_error("no such workflow");
        }
    }

private:
    static arvolt::ParamViewCollection<StreamType> paramsOf(StreamType* params)
    {
        arvolt::ParamViewCollection<StreamType> inputs;
        inputs.add(params);
        return inputs;
    }
    // Points to the fixture's vector and doesn't own it. The pointer also lets the const
    // executeImpl add entries.
    std::vector<std::string>* _seen;
};

class EngineService : public arvolt::Service
{
public:
    EngineService(Poco::Logger& logger, StreamType* params, std::vector<std::string>* seen)
        : Service(logger), _params(params), _seen(seen)
    {
    }
    // The stream and the method's input share one type, so a sample written to the stream has the
    // entry that executeImpl looks up. In the repository the stream's name gets the service's name
    // in front, as in "first.ValidateWorkflowParams".
    void setMembers(arvolt::MemberRepository& members, StreamTypeRepository const&) override
    {
        members.addStream("ValidateWorkflowParams", new HistoryStream(_params, 1));
        members.addMethod(std::make_unique<EngineMethod>(_params, _seen));
    }

private:
    StreamType* _params;
    std::vector<std::string>* _seen;
};

class EngineCreator : public arvolt::ICreator<arvolt::Service>
{
public:
    EngineCreator(StreamType* params, std::vector<std::string>* seen, std::string loggerName)
        : _params(params), _seen(seen), _loggerName(std::move(loggerName))
    {
    }
    // Ignores the logger it is offered and takes the one named at registration, since that name is
    // what marks the entries in seen.
    arvolt::Service* create(Poco::Logger&) override
    {
        return new EngineService(Poco::Logger::get(_loggerName), _params, _seen);
    }

private:
    StreamType* _params;
    std::vector<std::string>* _seen;
    std::string _loggerName;
};

// The repositories of a running agent, with services made from XML texts.
struct WorkflowValidation : ::testing::Test
{
    Poco::Logger& logger = Poco::Logger::get("WorkflowValidationTest");
    ScopedCapture capture{logger};
    StreamTypeRepository types{logger, '.'};
    StreamRepository streams{logger, '.'};
    arvolt::ServiceFactory factory{{}, &types};
    arvolt::ServiceRepository services{logger};
    std::vector<std::string> seen;
    StreamType* params = nullptr;

    // Declares the stream types and the client identity before any service is added. The ClientId
    // is a fresh random UUID for each test, so nothing may depend on its value.
    WorkflowValidation()
    {
        StreamType* identity = types.Add("BaseClientInfo")->Add(Version(1, 0, 0));
        identity->Add("ClientId", arvolt::BaseType::String, 1);
        auto* base = new HistoryStream(identity, 1);
        streams.add("BaseClientInfo", base);
        arvolt::core::streamcore::Sample sample(identity);
        sample.Set(sample.EntryId("ClientId"),
                   Poco::UUIDGenerator::defaultGenerator().createRandom().toString());
        // base is still used after streams.add, so the stream must stay alive in the repository
        // for this call.
        base->pushNew(sample, arvolt::CallerId());
        StreamType* status = types.Add("ServiceStatus")->Add(Version(2, 0, 0));
        status->Add("Active", arvolt::BaseType::Bool, 1)
            .Add("ErrNo", arvolt::BaseType::Int8, 1)
            .Add("ErrDescription", arvolt::BaseType::String, 1);

        params = types.Add("TaskWeaver.ValidateWorkflowParams")->Add(Version(1, 0, 0));
        // The entry name must match the one EngineMethod reads, including its case.
        params->Add("workflowFilename", arvolt::BaseType::String, 1);
    }

    // Must run before addService for the same type. creators refers to the factory's own entry, so
    // the assignment fills it in place, and registering a type again would replace its earlier
    // creators.
    void registerType(std::string const& type, std::string const& loggerName)
    {
        auto& creators = factory.creators[type];
        creators = std::make_shared<arvolt::utils::VersionedCollection<arvolt::ICreator<arvolt::Service>>>();
        creators->collectionName = type;
        creators->Add(new EngineCreator(params, &seen, loggerName), Version(1, 0, 0));
    }

    // Name and type are pasted into the XML without escaping, so they must not contain quotes, "<"
    // or "&". The order of calls matters to tests that expect the first engine to be asked.
    void addService(std::string const& type, std::string const& name)
    {
        std::istringstream xml("<Service Name=\"" + name + "\" Type=\"" + type + "\"/>");
        arvolt::core::serialization::XmlArchive archive(xml);
        services.addServiceAndInit(
            archive.GetRoot(),
            arvolt::ServiceArgs{{}, &streams, &types, nullptr, &services, &factory, &logger});
    }

    bool validate(std::string const& file)
    {
        return arvolt::core::validateWorkflow(services, streams, logger, file);
    }

    std::vector<std::string> errors() { return capture.channel().texts(Poco::Message::PRIO_ERROR); }
};

// The service of type "Other" is built from the same class and offers the same ValidateWorkflow
// method. It is still not accepted, so the engine is found by its type and not by what it can do.
TEST_F(WorkflowValidation, WithoutAWorkflowEngineTheAnswerIsFalse)
{
    registerType("Other", "other");
    addService("Other", "notAnEngine");
    EXPECT_FALSE(validate("w.xml"));
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "Could not validate workflow 'w.xml'. Reason: Workflow Service not found."});
    EXPECT_TRUE(seen.empty());
}

// The service of another type comes first and must be passed over, so seen has no "other:" entry.
// An exception from the method becomes false plus a log line holding its text, and doesn't reach
// the caller.
TEST_F(WorkflowValidation, TheFirstEngineChecksTheFileAndAThrowingCheckGivesFalse)
{
    registerType("Other", "other");
    registerType("TaskWeaver", "engine");
    addService("Other", "before");
    addService("TaskWeaver", "first");
    addService("TaskWeaver", "second");

    EXPECT_TRUE(validate("flows/w.xml"));
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(validate("bad.xml"));
    EXPECT_EQ(errors(),
              std::vector<std::string>{"Could not validate workflow 'bad.xml'. Reason: no such workflow."});
    // Only the first engine was asked, each time with the file it was given.
    EXPECT_EQ(seen, (std::vector<std::string>{"engine:flows/w.xml", "engine:bad.xml"}));
    // Both engines log under the same name, so seen can't tell them apart; their streams can. The
    // first holds one sample after two checks, the second was never written to.
    EXPECT_EQ(streams.get<HistoryStream>("first.ValidateWorkflowParams").size(), 1u);
    EXPECT_TRUE(streams.get<HistoryStream>("second.ValidateWorkflowParams").empty());
}

} // namespace
