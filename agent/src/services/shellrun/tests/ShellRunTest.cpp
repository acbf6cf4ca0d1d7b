#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/StreamCopier.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::ParamViewCollection;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::utils::Version;

namespace {

struct Outcome
{
    std::string out;
    std::string error;
    int result;
};

// A running agent with the shell bundle started and one instance "shell".
class ShellRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base.createDirectories();
        Poco::File(base.path() + "/bundles").createDirectories();
        Poco::File(base.path() + "/codeCache").createDirectories();
        agent.reset(new arvolt::DummyArvolt(base.path() + "/agent", base.path() + "/agent.log"));
        Poco::FileInputStream archive(SHELLRUN_BUNDLE);
        agent->getBundleRepo()->installBundle(archive)->start();
        shell = agent->addServiceAndInit("<Service Name=\"shell\" Type=\"ShellRun\"/>");
        ASSERT_TRUE(shell);
        command = agent->getStreamTypeRepo()->Get("ShellRun.Command").Get(Version(1, 0, 0));
        result = agent->getStreamTypeRepo()->Get("ShellRun.CommandResult").Get(Version(1, 0, 0));
    }

    void TearDown() override
    {
        shell.reset();
        agent->shutdown();
    }

    // Runs the script through the method; false when no result sample came.
    bool run(std::string const& script, Outcome& outcome, bool withSample = true)
    {
        HistoryStream input(command, 1);
        HistoryStream output(result, 1);
        if (withSample) {
            Sample sample(command);
            sample.Set(sample.EntryId("script"), script);
            input.pushNew(sample, CallerId());
        }
        shell->method("executeCommand")
            .execute()
            .withInputParam(input)
            .withOutputParam(output)
            .synchronously();
        if (output.empty()) {
            return false;
        }
        Sample const latest = output.getLatest();
        outcome = {latest.GetString(latest.EntryId("out")), latest.GetString(latest.EntryId("error")),
                   latest.GetInt32(latest.EntryId("result"), 0)};
        return true;
    }

    Poco::TemporaryFile base;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    std::shared_ptr<arvolt::ServiceDescriptor> shell;
    StreamType* command = nullptr;
    StreamType* result = nullptr;
};

} // namespace

TEST_F(ShellRunTest, ScriptsRunCommandByCommandAndGiveTheLastResult)
{
    struct Case
    {
        std::string script;
        Outcome expected;
    };
    Case const cases[] = {
        // Line ends go between commands; the last command's stays.
        {"echo a;echo b", {"ab\n", "", 0}},
        {"printf 'a\r\n\n';echo b", {"ab\n", "", 0}},
        {";;", {"", "", -1}},
        {"", {"", "", -1}},
        {"false;echo ok", {"ok\n", "", 0}},
        {"echo ok;exit 4", {"ok", "", 4}},
        {"echo e >&2;echo f >&2", {"", "ef\n", 0}},
        // Pieces are not trimmed: the shell sees the blanks, and a quote does not protect a ";".
        {"  printf '[%s]' x  ;  exit 2  ", {"[x]", "", 2}},
        {"printf '%s' 'a;b'", {"", "", 2}},
    };
    for (auto const& c : cases) {
        Outcome outcome{};
        ASSERT_TRUE(run(c.script, outcome)) << c.script;
        EXPECT_EQ(outcome.out, c.expected.out) << c.script;
        if (c.script == "printf '%s' 'a;b'") {
            EXPECT_FALSE(outcome.error.empty()) << c.script; // both halves are syntax errors
        } else {
            EXPECT_EQ(outcome.error, c.expected.error) << c.script;
        }
        EXPECT_EQ(outcome.result, c.expected.result) << c.script;
    }
}

TEST_F(ShellRunTest, AnInputWithoutSamplesGivesNoResult)
{
    Outcome outcome{};
    EXPECT_FALSE(run("echo never", outcome, false));
}

TEST_F(ShellRunTest, MoreThanAPipeHoldsOnBothStreams)
{
    Outcome outcome{};
    ASSERT_TRUE(
        run("head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2", outcome));
    EXPECT_EQ(outcome.out, std::string(300000, 'o'));
    EXPECT_EQ(outcome.error, std::string(300000, 'e'));
    EXPECT_EQ(outcome.result, 0);
}

TEST_F(ShellRunTest, MissingOrVanishedParametersAreRefused)
{
    HistoryStream input(command, 1);
    HistoryStream output(result, 1);
    ParamViewCollection<HistoryStream const> detachedInput;
    detachedInput.addDetached();
    ParamViewCollection<HistoryStream> detachedOutput;
    detachedOutput.addDetached();
    ParamViewCollection<HistoryStream const> oneInput;
    oneInput.add(input);
    ParamViewCollection<HistoryStream> oneOutput;
    oneOutput.add(output);
    ParamViewCollection<HistoryStream const> noInput;
    ParamViewCollection<HistoryStream> noOutput;

    struct Case
    {
        ParamViewCollection<HistoryStream const> const* inputs;
        ParamViewCollection<HistoryStream> const* outputs;
        std::string text;
    };
    Case const cases[] = {
        {&noInput, &oneOutput, "ShellRun : Input stream cannot be empty inside the executeCommand"},
        {&oneInput, &noOutput, "ShellRun : Output stream cannot be empty inside the executeCommand"},
        {&detachedInput, &oneOutput,
         "ShellRun : Input Script stream does not exist anymore in executeCommand."},
        {&oneInput, &detachedOutput, "ShellRun : Output stream does not exist anymore in executeCommand."},
    };
    for (auto const& c : cases) {
        try {
            shell->method("executeCommand")
                .execute()
                .withInputParams(*c.inputs)
                .withOutputParams(*c.outputs)
                .synchronously();
            ADD_FAILURE() << c.text;
        } catch (std::exception const& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    EXPECT_TRUE(output.empty());
}

TEST_F(ShellRunTest, InitScriptRunsAtInitAndIsWrittenBack)
{
    std::string const file = base.path() + "/init.txt";
    auto other =
        agent->addServiceAndInit("<Service Name=\"boot\" Type=\"ShellRun\"><InitScript>echo one &gt; " +
                                 file + ";echo two &gt;&gt; " + file + "</InitScript></Service>");
    ASSERT_TRUE(other);
    Poco::FileInputStream in(file);
    std::string text;
    Poco::StreamCopier::copyToString(in, text);
    EXPECT_EQ(text, "one\ntwo\n");

    arvolt::core::serialization::XmlArchive archive("Service");
    auto root = archive.GetRoot();
    other->serialize(root);
    EXPECT_EQ(archive["InitScript"].GetValue(), "echo one > " + file + ";echo two >> " + file);
}
