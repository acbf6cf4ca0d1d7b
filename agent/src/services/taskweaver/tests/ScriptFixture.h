/*
 * Provides the types, streams and captured logger for tests that run scripts in a Duktape engine.
 * Each script is preceded by a prelude that binds the stream accessors and defines report, which
 * pushes text into Plant.Out, where lastReport reads it back. A script's failure is found in the
 * log, through failureLine. Engines are given the addresses of the fixture's streams and types, so
 * they must not outlive it.
 */
#pragma once

#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <DuktapeJSEngine.h>

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace taskweaver_test {

// Streams a script can reach: "Plant.Values" (a history of every element type), "Plant.Plain" (a
// stream that keeps nothing), "Plant.Empty" (a history never pushed) and "Plant.Out", where scripts
// put their findings as text.
class ScriptFixture : public ::testing::Test
{
public:
    // Has to come before the script's own text, which uses these names. String() lets report take
    // numbers and booleans: report(false) arrives as "false". The closing newline starts the
    // script on a line of its own.
    static std::string prelude()
    {
        return "var repo = new RepoAccessor('global');"
               "var values = repo.GetHistoryStream('Plant.Values');"
               "var plain = repo.GetStream('Plant.Plain');"
               "var empty = repo.GetHistoryStream('Plant.Empty');"
               "var out = repo.GetHistoryStream('Plant.Out');"
               "function report(t) { out.PushNew({text: String(t)}); }\n";
    }

protected:
    using Sample = arvolt::core::streamcore::Sample;
    using StreamType = arvolt::core::streamcore::StreamType;

    ScriptFixture() : log(Poco::Message::PRIO_INFORMATION), types(log.logger, '.'), streams(log.logger, '.')
    {
        valuesType = types.Add("Test.Values")->Add(arvolt::utils::Version(1, 0, 0));
        // Scripts and subscription rules use these entry names: the rule 'i32 == 7' tests the i32
        // entry of a pushed sample.
        valuesType->Add("i8", arvolt::BaseType::Int8, 1)
            .Add("i16", arvolt::BaseType::Int16, 1)
            .Add("i32", arvolt::BaseType::Int32, 1)
            .Add("i64", arvolt::BaseType::Int64, 1)
            .Add("u8", arvolt::BaseType::UInt8, 1)
            .Add("u16", arvolt::BaseType::UInt16, 1)
            .Add("u32", arvolt::BaseType::UInt32, 1)
            .Add("u64", arvolt::BaseType::UInt64, 1)
            .Add("f", arvolt::BaseType::Float, 1)
            .Add("d", arvolt::BaseType::Double, 1)
            .Add("b", arvolt::BaseType::Bool, 1)
            .Add("s", arvolt::BaseType::String, 0)
            .Add("none", arvolt::BaseType::Int32, 0);
        textType = types.Add("Test.Text")->Add(arvolt::utils::Version(1, 0, 0));
        textType->Add("text", arvolt::BaseType::String, 0);
        values = static_cast<arvolt::HistoryStream*>(
            streams.add("Plant.Values", new arvolt::HistoryStream(valuesType, 10)));
        streams.add("Plant.Plain", new arvolt::IStream(valuesType));
        streams.add("Plant.Empty", new arvolt::HistoryStream(valuesType, 1));
        out = static_cast<arvolt::HistoryStream*>(
            streams.add("Plant.Out", new arvolt::HistoryStream(textType, 100)));
    }

    std::unique_ptr<arvolt::DuktapeJSEngine> newEngine()
    {
        // A new engine and context each time, so variables set by one script do not reach the
        // next.
        auto engine = std::make_unique<arvolt::DuktapeJSEngine>(log.logger);
        engine->initializeJSContext("client", &streams, &types);
        return engine;
    }

    // Runs the script, with the accessors "values", "plain", "empty" and "out" and the function
    // report(text) defined first; the last text reported, or "" when none.
    std::string run(std::string const& script, Sample const* trigger = nullptr)
    {
        auto engine = newEngine();
        if (trigger != nullptr) {
            // Added before execution, so that the script finds the sample when it asks for its
            // trigger.
            engine->addSample(trigger, "Plant.Values");
        }
        engine->executeScript(prelude() + script);
        // Plant.Out is not cleared between runs: when a test runs two scripts and the second
        // reports nothing, this returns the first one's text.
        return lastReport();
    }

    std::string lastReport() const
    {
        // An empty history has no latest sample to take the text from.
        if (out->empty()) {
            return "";
        }
        Sample const latest = out->getLatest();
        return latest.GetString(latest.EntryId("text"));
    }

    std::string failureLine() const
    {
        for (auto const& text : log.channel->texts(Poco::Message::PRIO_ERROR)) {
            // Searching backwards from position 0 matches only at the start of the message. The
            // first such error is returned, so a later failure in the same test stays hidden
            // behind it.
            if (text.rfind("Script execution failed. Reason: ", 0) == 0) {
                return text;
            }
        }
        return "";
    }

    // The order of these members matters. Both repositories are constructed with log.logger, so
    // log comes first and is destroyed last. The streams are built on types from the type
    // repository, and they go before it.
    arvolt::testsupport::CapturedLogger log;
    arvolt::core::streamcore::StreamTypeRepository types;
    arvolt::core::streamcore::StreamRepository streams;
    StreamType* valuesType = nullptr;
    StreamType* textType = nullptr;
    arvolt::HistoryStream* values = nullptr;
    arvolt::HistoryStream* out = nullptr;
};

} // namespace taskweaver_test
