/*
 * Checks that a native method calls the member function it was built with, that its clone does the
 * same, and that it refuses a service of another class. The fixture declares the sample service's
 * types in a local repository and builds one input stream holding "xy" and one empty output
 * stream. The tests call the method directly on these, with no agent or bundle involved.
 */
#include "sample/SampleService.h"

#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/Service.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::Method;
using arvolt::NativeMethod;
using arvolt::ParamViewCollection;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamRepository;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::StreamTypeRepository;
using arvolt::sample::SampleService;
using arvolt::sample::SampleServiceStreamTypeManager;
using arvolt::utils::Version;

namespace {

struct NativeMethodTest : ::testing::Test
{
    // With '.' as separator, the type "Message" of the group "SampleService" is found as
    // "SampleService.Message" below.
    NativeMethodTest() : types(Poco::Logger::root(), '.'), streams(Poco::Logger::root(), '.')
    {
        // The manager declares its types inside a group it is given, so the group has to exist
        // first.
        SampleServiceStreamTypeManager().add(*types.AddGroup("SampleService"));
        message = types.Get("SampleService.Message").Get(Version(1, 0, 0));
        types.Add("Other.Thing")->Add(Version(1, 0, 0))->Add("x", arvolt::BaseType::Int32, 1);
        inputTypes.add(message);
        outputTypes.add(message);
        input.reset(new HistoryStream(message, 1));
        output.reset(new HistoryStream(message, 1));
        Sample in(message);
        // Two different letters make the reversal visible: "xy" must come out as "yx".
        in.Set(in.EntryId("Text"), std::string("xy"));
        input->pushNew(in, CallerId());
        inputs.add(*input);
        outputs.add(*output);
    }

    // Declared first and so destroyed last: the message type and the streams built on it depend on
    // this repository.
    StreamTypeRepository types;
    StreamRepository streams;
    StreamType* message = nullptr;
    ParamViewCollection<StreamType> inputTypes;
    ParamViewCollection<StreamType> outputTypes;
    std::unique_ptr<HistoryStream> input;
    std::unique_ptr<HistoryStream> output;
    Method::Inputs inputs;
    Method::Outputs outputs;
};

} // namespace

TEST_F(NativeMethodTest, RunsTheBoundMemberAndItsCloneRunsTheSame)
{
    SampleService service(Poco::Logger::get("sample"));
    NativeMethod<SampleService> const echo("Echo", inputTypes, outputTypes, &SampleService::echo);
    std::unique_ptr<Method> const copy = echo.clone();
    // The cast succeeds only if the clone kept the derived class, and with it the bound function.
    ASSERT_NE(dynamic_cast<NativeMethod<SampleService>*>(copy.get()), nullptr);
    EXPECT_EQ(copy->name(), "Echo");
    ASSERT_EQ(copy->inputParamTypes().size(), 1u);
    // Compared by address: the copy must refer to the very same type object, not to an equal one.
    EXPECT_EQ(copy->inputParamTypes()[0], message);
    ASSERT_EQ(copy->outputParamTypes().size(), 1u);
    EXPECT_EQ(copy->outputParamTypes()[0], message);

    // The casts give both list elements one type; a pointer to the derived class and one to Method
    // would not deduce to a common one.
    for (Method const* method : {static_cast<Method const*>(&echo), static_cast<Method const*>(copy.get())}) {
        // A new output stream for each turn, so the clone cannot pass on the sample that the
        // original wrote.
        output.reset(new HistoryStream(message, 1));
        Method::Outputs fresh;
        fresh.add(*output);
        method->execute(service, streams.GetRoot(), inputs, fresh);
        Sample const out = output->getLatest();
        EXPECT_EQ(out.GetString(out.EntryId("Text")), "yx");
    }

    // What the member throws leaves the call as it is.
    EXPECT_THROW(echo.execute(service, streams.GetRoot(), Method::Inputs(), outputs), std::invalid_argument);
}

TEST_F(NativeMethodTest, AServiceOfAnotherClassGivesTheLogicErrorWithTheMangledPointerType)
{
    // An instance of the base class itself, so the method's conversion to SampleService has to
    // fail.
    arvolt::Service other(Poco::Logger::get("other"));
    NativeMethod<SampleService> const echo("Echo", inputTypes, outputTypes, &SampleService::echo);
    std::string const mangled = typeid(SampleService*).name();
    // The Itanium C++ ABI spelling: P for pointer, N to E around the nested name, each part
    // preceded by its length, as in 13SampleService. A compiler with another naming scheme fails
    // here.
    EXPECT_EQ(mangled, "PN6arvolt6sample13SampleServiceE");
    try {
        echo.execute(other, streams.GetRoot(), inputs, outputs);
        FAIL() << "no exception";
    } catch (std::logic_error const& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot use this service pointer since it cannot be casted to '" + mangled + "'.");
    }
    EXPECT_THROW(output->getLatest(), std::exception); // the member never ran
}
