/*
 * Runs short scripts through the engine and checks what arrives on the C++ side: stored sample
 * values, the caller of a push, log messages and the reason of a failed run. Conversions and
 * errors are tables whose rows each become a test; the other tests use the same fixture directly.
 * A test passes script text to run(), which returns what the script handed to report(), and then
 * reads the stream, failureLine() or the captured log. The scripts use values, empty, plain and
 * repo without declaring them.
 */
#include "ScriptFixture.h"

#include <arvolt/streamcore/StreamExceptions.h>

#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/Timestamp.h>

#include <string>
#include <vector>

namespace {

using taskweaver_test::ScriptFixture;

// An entry's elements as text, joined by ","; a String entry as its text.
std::string entryText(arvolt::core::streamcore::Sample const& sample, std::string const& name)
{
    std::uint16_t const entry = sample.EntryId(name);
    if (sample.GetStreamType()->GetType(entry) == arvolt::BaseType::String) {
        return sample.GetString(entry);
    }
    std::string text;
    // An entry of size 0 would give an empty text, so the "0" expected for an empty array means
    // that one zero element is still there.
    for (unsigned i = 0; i < sample.GetSize(entry); ++i) {
        text += (i == 0 ? "" : ",") + arvolt::core::streamcore::ToString(&sample, entry, i);
    }
    return text;
}

// One conversion: the source text of an object literal, the entry to read back and the text
// entryText() must give for it.
struct PushCase
{
    char const* object;
    char const* entry;
    char const* stored;
};

// Out-of-range numbers do not all behave alike. An i8 or i16 keeps the low bits (300 - 256 = 44,
// 70000 - 65536 = 4464), while i32 and i64 stop at their limits. For u8, -1 becomes 0 but 257
// becomes 1; for u16 and u32, -1 becomes the largest value. A float cannot hold 16777217 (2^24 +
// 1), so it stores 16777216. A value of the wrong script type raises no error and reads back as
// zero or empty text, also inside an array, where it still takes up its place.
PushCase const pushCases[] = {
    {"{i8: 300}", "i8", "44"},
    {"{i8: -1}", "i8", "-1"},
    {"{i16: 70000}", "i16", "4464"},
    {"{i32: 3e9}", "i32", "2147483647"},
    {"{i32: -3e9}", "i32", "-2147483648"},
    {"{i32: 7.9}", "i32", "7"},
    {"{u8: -1}", "u8", "0"},
    {"{u8: 257}", "u8", "1"},
    {"{u16: -1}", "u16", "65535"},
    {"{u32: -1}", "u32", "4294967295"},
    {"{i64: -9007199254740991}", "i64", "-9007199254740991"},
    {"{i64: 1e300}", "i64", "9223372036854775807"},
    {"{u64: -5}", "u64", "0"},
    {"{u64: 1e19}", "u64", "10000000000000000000"},
    {"{f: 16777217}", "f", "16777216"},
    {"{d: 16777217.5}", "d", "16777217.5"},
    {"{b: true}", "b", "1"},
    {"{s: 'text'}", "s", "text"},
    {"{s: 'cut\\u0000off'}", "s", "cut"},
    {"{i16: [1, 2, 3]}", "i16", "1,2,3"},
    {"{i16: []}", "i16", "0"},
    {"{i16: [1, [2], 'x', true]}", "i16", "1,0,0,0"},
    {"{s: 5}", "s", ""},
    {"{f: '1.5'}", "f", "0"},
    {"{b: 1}", "b", "0"},
    {"{i32: true}", "i32", "0"},
    {"{i32: null, u8: undefined}", "i32", "0"},
    {"{i32: {}}", "i32", "0"},
    {"{}", "i8", "0"},
};

class PushNewTest : public ScriptFixture, public ::testing::WithParamInterface<PushCase>
{
};

TEST_P(PushNewTest, StoresTheConvertedValue)
{
    SCOPED_TRACE(GetParam().object);
    run(std::string("values.PushNew(") + GetParam().object + ");");
    EXPECT_EQ(failureLine(), "");
    // The next line reads the latest sample, so the test stops here if none was stored.
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ(entryText(values->getLatest(), GetParam().entry), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Values, PushNewTest, ::testing::ValuesIn(pushCases));

using ScriptInterfaceTest = ScriptFixture;

// Records who pushed each sample.
struct CallerRecorder
{
    // Has the signature Poco::delegate needs; the sender comes first and is not used.
    void onPush(void const*, arvolt::core::streamcore::SubscriptionArgs& args)
    {
        callers.push_back(args.callerId);
    }
    std::vector<arvolt::CallerId> callers;
};

TEST_F(ScriptInterfaceTest, APushCarriesTheEngineIdentityAndStampsNow)
{
    CallerRecorder recorder;
    // The delegate holds a plain pointer to the local recorder, so nothing may be pushed into the
    // stream once the test body has ended.
    values->subscribe(arvolt::core::streamcore::StreamSubscription(
        arvolt::core::streamcore::Always(), Poco::delegate(&recorder, &CallerRecorder::onPush)));
    Poco::Timestamp const before;
    // Two pushes in one run and a third in another: the caller id must stay the same within a run
    // and change with the next one.
    run("values.PushNew({i8: 1}); values.PushNew({i8: 2});");
    run("values.PushNew({i8: 3});");
    auto const pushed = values->getAll();
    ASSERT_EQ(pushed.size(), 3u);
    // Equality is allowed because the clock may not have moved on between the two readings.
    EXPECT_GE(pushed[0].GetTimeStamp(), before);
    ASSERT_EQ(recorder.callers.size(), 3u);
    EXPECT_EQ(recorder.callers[0], recorder.callers[1]);
    EXPECT_NE(recorder.callers[0], arvolt::CallerId());
    EXPECT_NE(recorder.callers[2], recorder.callers[0]);
}

TEST_F(ScriptInterfaceTest, EntriesComeBackThroughGetLatestAndTheTriggeringSample)
{
    // The stamp is in microseconds and scripts see milliseconds, so 1234567890123456 is expected
    // as 1234567890123.
    Sample sample(valuesType, Poco::Timestamp(1234567890123456));
    sample.Set(sample.EntryId("i8"), 0, static_cast<signed char>(-5));
    sample.Set(sample.EntryId("u32"), 0, 4000000000u);
    sample.Set(sample.EntryId("i64"), 0, static_cast<long long>(-7));
    sample.Set(sample.EntryId("f"), 0, 0.5f);
    sample.Set(sample.EntryId("b"), 0, true);
    sample.Set(sample.EntryId("s"), std::string("hi"));
    // With three elements and only index 2 set, the script must see [0,0,9]. Entries with one
    // element appear as plain values, not as arrays.
    sample.Resize(sample.EntryId("i16"), 3);
    sample.Set(sample.EntryId("i16"), 2, static_cast<short>(9));
    std::string const entries = "\"i8\":-5,\"i16\":[0,0,9],\"i32\":0,\"i64\":-7,\"u8\":0,\"u16\":0,"
                                "\"u32\":4000000000,\"u64\":0,\"f\":0.5,\"d\":0,\"b\":true,\"s\":\"hi\","
                                "\"none\":[]";

    values->pushNew(sample, arvolt::CallerId());
    EXPECT_EQ(run("report(JSON.stringify(values.GetLatest()));"), "{" + entries + "}");

    // The sample is passed to this run as its trigger. GetSampleRef() gives the same entries as
    // GetLatest(), preceded by the stream name and the time stamp.
    EXPECT_EQ(run("var n = new NoticeSample(); report(n.GetStreamName() + ' ' + n.GetKey('TimeStamp') + ' ' +"
                  "n.GetKey('u32') + ' ' + n.GetKey('missing') + ' ' + JSON.stringify(n.GetSampleRef()));",
                  &sample),
              "Plant.Values 1234567890123 4000000000 undefined {\"sampleName_BgcPBgIGDwo\":\"Plant.Values\","
              "\"TimeStamp\":1234567890123," +
                  entries + "}");
    EXPECT_EQ(failureLine(), "");
}

TEST_F(ScriptInterfaceTest, ARunWithoutTriggerHasNoSampleAndGlobalsDoNotSurvive)
{
    EXPECT_EQ(run("var n = new NoticeSample(); report(typeof n.GetStreamName() + ' ' +"
                  "JSON.stringify(n.GetSampleRef()) + ' ' + n.GetKey('TimeStamp'));"),
              "undefined {} undefined");
    // Assigning without var creates a global, which the second run would still see if both shared
    // one global object.
    run("kept = 1;");
    EXPECT_EQ(run("report(typeof kept);"), "undefined");
}

TEST_F(ScriptInterfaceTest, ReadsSizesAndTypeHandles)
{
    Sample sample(valuesType);
    sample.Resize(sample.EntryId("u8"), 4);
    values->pushNew(sample, arvolt::CallerId());
    // The size is the current element count: 4 after the resize, 0 for the text never set.
    // toString() gives the address of the stream type as a decimal number.
    EXPECT_EQ(
        run("report(values.GetSize('u8') + ' ' + values.GetSize('s') + ' ' + (empty.GetLatest() === null) +"
            "' ' + (plain.GetLatest() === null) + ' ' + values.toString());"),
        "4 0 true true " + std::to_string(reinterpret_cast<std::intptr_t>(valuesType)));
}

// One failing script and how the logged reason must begin.
struct ErrorCase
{
    char const* script;
    char const* reason; // the logged string form starts with this
};

// A reason that ends after "EvalError: " fixes only the kind of error. The repository type is
// reported in lower case, whatever the script wrote. The GetSize('zz') row pushes a sample first,
// because an empty stream fails earlier with a different reason.
ErrorCase const errorCases[] = {
    {"new RepoAccessor('local');", "SyntaxError: Expected repoType: global \n Actual repoType: local"},
    {"new RepoAccessor('LoCaL');", "SyntaxError: Expected repoType: global \n Actual repoType: local"},
    {"new RepoAccessor(1);", "TypeError"},
    {"repo.GetStream('No.Such');", "EvalError: Item 'No.Such' does not exist"},
    {"repo.GetStream('Nowhere');", "EvalError: "},
    {"repo.GetHistoryStream('Plant.Plain');", "EvalError: std::bad_cast"},
    {"repo.GetStream(3);", "TypeError"},
    {"repo.GetHistoryStream();", "TypeError"},
    {"new StreamAccessor(5);", "TypeError"},
    {"StreamAccessor.prototype.GetLatest.call({});", "EvalError: Stream does not exist"},
    {"StreamAccessor.prototype.PushNew.call({Data_AQkNBwcODAU: 1}, {});", "EvalError: Stream does not exist"},
    {"StreamAccessor.prototype.toString.call({});", "EvalError: Stream does not exist"},
    {"StreamAccessor.prototype.GetSize.call({}, 'x');", "EvalError: Stream does not exist"},
    {"values.PushNew();", "TypeError"},
    {"values.PushNew(5);", "TypeError"},
    {"values.PushNew({i8: 1, nope: 2});", "EvalError: "},
    {"empty.GetSize('i8');", "EvalError: No Sample in Stream. Stream is empty."},
    {"plain.GetSize('i8');", "EvalError: "},
    {"values.PushNew({}); values.GetSize('zz');", "EvalError: "},
    {"Log('6', 'text');", "TypeError"},
    {"Log(6, 7);", "TypeError"},
    {"Log(9, 'text');", "RangeError"},
    {"Log(0, 'text');", "RangeError"},
    {"Log(-1, 'text');", "RangeError"},
    {"undefinedFunction();", "ReferenceError"},
    {"throw new Error('own');", "Error: own"},
};

class ScriptErrorTest : public ScriptFixture, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(ScriptErrorTest, EndsTheScriptWithTheLoggedReason)
{
    SCOPED_TRACE(GetParam().script);
    // The appended report runs only if the statement before it did not throw, so an empty
    // lastReport() proves that the script ended there.
    run(std::string(GetParam().script) + " report('continued');");
    EXPECT_EQ(lastReport(), "");
    std::string const line = failureLine();
    std::string const prefix = std::string("Script execution failed. Reason: ") + GetParam().reason;
    EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
}

INSTANTIATE_TEST_SUITE_P(Errors, ScriptErrorTest, ::testing::ValuesIn(errorCases));

TEST_F(ScriptInterfaceTest, AnUnknownEntryNamesTheEntryAndTheType)
{
    std::string expected;
    // The expected text comes from the type itself, so the test does not depend on its wording.
    try {
        valuesType->EntryId("nope");
    } catch (std::exception const& e) {
        expected = e.what();
    }
    run("values.PushNew({nope: 2});");
    EXPECT_EQ(failureLine(), "Script execution failed. Reason: EvalError: " + expected);
    // A push that fails on an entry name must not leave a partly filled sample behind.
    EXPECT_TRUE(values->empty());
}

TEST_F(ScriptInterfaceTest, LogWritesAtTheScriptsPriorityThroughTheLoggersLevel)
{
    // Priority 7 is below the logger's level and is dropped, leaving two messages. The fraction of
    // 3.9 is cut off, which gives 3, the error priority.
    run("Log(6, 'information text'); Log(7, 'debug text'); Log(3.9, 'error text');");
    auto const messages = log.channel->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].getText(), "information text");
    EXPECT_EQ(messages[0].getPriority(), Poco::Message::PRIO_INFORMATION);
    EXPECT_EQ(messages[0].getSource(), "");
    EXPECT_EQ(messages[1].getText(), "error text");
    EXPECT_EQ(messages[1].getPriority(), Poco::Message::PRIO_ERROR);
}

TEST_F(ScriptInterfaceTest, ASyntaxErrorRunsNothing)
{
    // The script is parsed as a whole before it runs, so the valid first statement must not log
    // either.
    run("Log(6, 'ran'); var = ;");
    EXPECT_FALSE(log.channel->contains("ran"));
    EXPECT_EQ(failureLine().rfind("Script execution failed. Reason: SyntaxError", 0), 0u) << failureLine();
}

TEST_F(ScriptInterfaceTest, PrintAndAlertAreThere)
{
    // Both captures must begin before the run; print() writes to standard output and alert() to
    // standard error.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run("print('a', 1, true); alert('b', null);");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a 1 true\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "b null\n");
    EXPECT_EQ(failureLine(), "");
}

TEST_F(ScriptInterfaceTest, ArgumentCountsAreDeclared)
{
    // A function's length is the number of arguments it declares, and scripts can read it.
    EXPECT_EQ(run("report([Sleep.length, Log.length, CancellationRequested.length, StreamAccessor.length,"
                  "RepoAccessor.length, NoticeSample.length, values.toString.length,"
                  "values.CancellationRequested.length, values.GetSize.length, repo.GetStream.length,"
                  "repo.GetHistoryStream.length, new NoticeSample().GetKey.length].join(','));"),
              "1,2,0,1,1,0,0,0,1,1,1,1");
}

TEST_F(ScriptInterfaceTest, AnUninitialisedEngineLogsInsteadOfThrowing)
{
    // The engine gets a logger but is not initialised; executeScript() must report that through
    // the log and return normally.
    arvolt::DuktapeJSEngine engine(log.logger);
    engine.executeScript("1");
    EXPECT_EQ(failureLine().rfind("Script execution failed. Reason: ", 0), 0u);
}

} // namespace
