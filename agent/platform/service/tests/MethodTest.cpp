/*
 * Tests how a method call finds its target and its parameters. View collections hold the streams
 * of a call, a method judges whether their types fit, the member repository hands out descriptors
 * by name, and a descriptor makes the execution object that runs the method on the caller's
 * thread. Further tests cover descriptors kept beyond the life of the service and the ownership of
 * member streams. FunctionMethod runs a lambda as the method body.
 */
#include "ServiceFixture.h"

#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ParamViewCollection.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/streamcore/StreamTypeCollection.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using arvolt::ExecutionObject;
using arvolt::MemberRepository;
using arvolt::ParamViewCollection;
using servicetest::FunctionMethod;

using servicetest::HistoryStream;
using servicetest::StreamGroup;
using servicetest::StreamRepository;
using servicetest::StreamType;
using servicetest::StreamTypeRepository;
using servicetest::Version;

namespace {

// The order of the types is the order of the parameters; a null type makes add throw.
ParamViewCollection<StreamType> typesOf(std::vector<StreamType*> const& types)
{
    ParamViewCollection<StreamType> collection;
    for (StreamType* type : types) {
        collection.add(type);
    }
    return collection;
}

FunctionMethod::Body noop()
{
    return [](arvolt::Service&, StreamGroup&, auto const&, auto const&) {};
}

// The streams are built from the types, and those come from the agent's repository, so the members
// must keep this order. v100 and v110 differ just in version, while other has the version of v100
// under another name.
struct MethodTest : ::testing::Test
{
    servicetest::Agent agent;
    arvolt::core::streamcore::StreamTypeCollection& versions = *agent.types.Add("Versions");
    StreamType* v100 = versions.Add(Version(1, 0, 0));
    StreamType* v110 = versions.Add(Version(1, 1, 0));
    StreamType* other = agent.types.Add("Other")->Add(Version(1, 0, 0));
    HistoryStream in100{v100, 1};
    HistoryStream in110{v110, 1};
    HistoryStream inOther{other, 1};
};

} // namespace

TEST(ParamViewCollection, KeepsViewsInOrderAndRefusesNull)
{
    int a = 1;
    int b = 2;
    ParamViewCollection<int const> views;
    EXPECT_TRUE(views.empty());
    views.add(&a);
    views.add(b);
    // A detached view is a deliberate null entry: it takes up a position, whereas add refuses a
    // null pointer and leaves the size alone.
    views.addDetached();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0], &a);
    EXPECT_EQ(views.at(1), &b);
    EXPECT_EQ(views[2], nullptr);
    EXPECT_THROW(views.at(3), std::out_of_range);
    try {
        views.add(static_cast<int const*>(nullptr));
        FAIL() << "null was accepted";
    } catch (std::logic_error const& e) {
        EXPECT_STREQ(e.what(), "view object to add is null.");
    }
    EXPECT_EQ(views.size(), 3u);
    std::vector<int const*> seen(views.begin(), views.end());
    EXPECT_EQ(seen, (std::vector<int const*>{&a, &b, nullptr}));
}

TEST_F(MethodTest, ParameterTypesFitByObjectOrByNameAndVersion)
{
    // The method declares one input of version 1.0.0 and one output of version 1.1.0; the cases
    // below are measured against these.
    FunctionMethod const method("Take", typesOf({v100}), typesOf({v110}), noop());
    // A copy of a type in another repository fits when its full name and version are the same.
    StreamTypeRepository elsewhere(Poco::Logger::root(), '.');
    StreamType* copy = elsewhere.Add("Versions")->Add(Version(1, 0, 0));
    HistoryStream inCopy(copy, 1);

    struct Case
    {
        std::vector<HistoryStream const*> inputs; // null adds a detached view
        std::vector<HistoryStream*> outputs;
        bool fits;
    };
    std::vector<Case> const cases{
        {{}, {}, true}, // missing parameters fit
        {{&in100}, {&in110}, true},
        {{&inCopy}, {}, true},
        {{&in110}, {}, false},         // another version
        {{&inOther}, {}, false},       // another type
        {{&in100}, {&in100}, false},   // wrong output
        {{&in100, &in100}, {}, false}, // more than declared
        {{nullptr}, {nullptr}, true},  // a detached stream is not judged
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ParamViewCollection<HistoryStream const> inputs;
        ParamViewCollection<HistoryStream> outputs;
        for (auto const* stream : cases[i].inputs) {
            stream ? inputs.add(stream) : inputs.addDetached();
        }
        for (auto* stream : cases[i].outputs) {
            stream ? outputs.add(stream) : outputs.addDetached();
        }
        EXPECT_EQ(method.checkParamTypes(inputs, outputs), cases[i].fits) << "case " << i;
    }
    EXPECT_EQ(method.name(), "Take");
    EXPECT_EQ(method.inputParamTypes()[0], v100);
    EXPECT_EQ(method.outputParamTypes()[0], v110);
    // The clone refers to the same type objects instead of copying them.
    std::unique_ptr<arvolt::Method> const clone = method.clone();
    EXPECT_EQ(clone->name(), "Take");
    EXPECT_EQ(clone->inputParamTypes()[0], v100);
}

TEST_F(MethodTest, CallsPickTheFittingMethodOrTheFirstAndRunOnTheCallingThread)
{
    auto group = std::make_shared<StreamGroup>("Vault", nullptr, '.');
    auto service = std::make_shared<arvolt::Service>(agent.logger);
    MemberRepository members("Vault", group);
    members.bind(service);
    std::vector<std::string> calls;
    // A call is recorded as tag, group, number of inputs and number of outputs, so new:Vault:1:0
    // means that the second "Create" ran with one input. The tag is copied into the lambda, while
    // calls is captured by reference and must be alive whenever a method runs.
    auto record = [&calls](std::string tag) {
        return [&calls, tag](arvolt::Service&, StreamGroup& g, auto const& inputs, auto const& outputs) {
            calls.push_back(tag + ":" + g.GetName() + ":" + std::to_string(inputs.size()) + ":" +
                            std::to_string(outputs.size()));
        };
    };
    members.addMethod(
        std::make_unique<FunctionMethod>("Create", typesOf({v100}), typesOf({}), record("old")));
    members.addMethod(
        std::make_unique<FunctionMethod>("Create", typesOf({v110}), typesOf({}), record("new")));
    members.addMethod(std::make_unique<FunctionMethod>(
        "Fail", typesOf({}), typesOf({}), [](arvolt::Service&, StreamGroup&, auto const&, auto const&) {
            throw std::domain_error("method failed");
        }));

    arvolt::MethodDescriptor const create = members.method("Create");
    // The first "Create" takes 1.0.0 and does not fit, so the search goes on to the second one of
    // that name.
    create.execute().withInputParam(in110).synchronously();
    create.execute().withInputParam(in100).synchronously();
    create.execute().withInputParam(inOther).synchronously(); // nothing fits: the first one
    HistoryStream out(v100, 1);
    ParamViewCollection<HistoryStream const> both;
    both.add(in110);
    // This second view has no declared counterpart. Were it judged, neither method would fit and
    // the first would run; the expected new:Vault:2:0 shows that it is ignored for the choice but
    // still passed on.
    both.addDetached();
    // Holds one output; withOutputParam adds another below, which makes the 2 in old:Vault:1:2.
    ParamViewCollection<HistoryStream> outs;
    outs.add(out);
    create.execute().withInputParams(both).synchronously(); // a detached view is not judged
    // Outputs neither method declares: nothing fits, so the first one runs with all of them.
    create.execute().withInputParam(in110).withOutputParams(outs).withOutputParam(out).synchronously();
    EXPECT_EQ(calls, (std::vector<std::string>{"new:Vault:1:0", "old:Vault:1:0", "old:Vault:1:0",
                                               "new:Vault:2:0", "old:Vault:1:2"}));

    // A default thread id belongs to no thread, so the equality below proves that the method ran,
    // and on this thread.
    std::thread::id ranOn;
    members.addMethod(
        std::make_unique<FunctionMethod>("Where", typesOf({}), typesOf({}),
                                         [&ranOn](arvolt::Service&, StreamGroup&, auto const&, auto const&) {
                                             ranOn = std::this_thread::get_id();
                                         }));
    members.method("Where").execute().synchronously();
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // The method's own exception reaches the caller with its type intact.
    EXPECT_THROW(members.method("Fail").execute().synchronously(), std::domain_error);
    try {
        members.method("Missing");
        FAIL() << "an unknown method was found";
    } catch (arvolt::MethodNotFoundException const& e) {
        EXPECT_STREQ(e.what(), "Could not find method 'Missing' of service 'Vault'.");
    }
    EXPECT_THROW(members.addMethod(nullptr), std::invalid_argument);
    EXPECT_THROW(MemberRepository("Vault", nullptr), std::invalid_argument);
}

TEST_F(MethodTest, AKeptDescriptorFailsOnceTheInstanceIsGone)
{
    auto group = std::make_shared<StreamGroup>("Timer", nullptr, '.');
    auto service = std::make_shared<arvolt::Service>(agent.logger);
    auto members = std::make_unique<MemberRepository>("Timer", group);
    members->bind(service);
    members->addMethod(std::make_unique<FunctionMethod>("Tick", typesOf({}), typesOf({}), noop()));
    arvolt::MethodDescriptor const kept = members->method("Tick");
    // Made while the service is alive, to check later that a prepared call does not keep it alive.
    ExecutionObject pending = kept.execute();
    kept.execute().synchronously();

    // The members hold the service weakly, so this was the last owner and the service is destroyed
    // here.
    service.reset();
    // execute already checks for the instance, before a method is run.
    try {
        kept.execute();
        FAIL() << "a call reached a destroyed service";
    } catch (arvolt::ServiceNotFoundException const& e) {
        EXPECT_STREQ(e.what(), "Could not find service with name 'Timer'.");
    }
    // The prepared call needs the service again when it runs, and fails in the same way.
    EXPECT_THROW(pending.synchronously(), arvolt::ServiceNotFoundException);
    // Without the repository the outcome is the same, and a default-made descriptor behaves like
    // one whose instance is gone.
    members.reset();
    EXPECT_THROW(kept.execute(), arvolt::ServiceNotFoundException);
    EXPECT_THROW(arvolt::MethodDescriptor().execute(), arvolt::ServiceNotFoundException);
}

TEST_F(MethodTest, MemberStreamsBelongToTheGroupAndKeepTheirFirstOwner)
{
    auto group = std::make_shared<StreamGroup>("Vault", nullptr, '.');
    MemberRepository members("Vault", group);
    // The repository takes over the raw pointer. The second call offers another type under the
    // same name, yet gets the first stream back.
    auto* first = new HistoryStream(v100, 1);
    EXPECT_EQ(members.addStream("Data", first), first);
    EXPECT_EQ(members.addStream("Data", new HistoryStream(v110, 1)), first); // the second one is deleted
    EXPECT_EQ(group->getPtr("Data"), first);
    EXPECT_EQ(members.streamGroup(), group);
    EXPECT_EQ(members.instanceName(), "Vault");
}
