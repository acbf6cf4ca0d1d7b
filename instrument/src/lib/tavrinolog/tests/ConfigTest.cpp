/*
 * These tests cover how a logger takes on its configuration: from records published on a Redis
 * channel, from records saved in a Redis hash, and from direct calls. The fixture supplies a Redis
 * server, a client and the stored record list; a test usually changes the configuration through
 * one side and then checks the mask or the list on the other. Listener tests must wait for the
 * subscription before they publish, because Redis does not keep messages for late subscribers.
 * Tests that need the fixed path /tmp/redis.sock run their body in a child process with its own
 * view of /tmp, and are skipped where that is refused.
 */
#include "tavrinolog/AsyncLogger.h"
#include "tavrinolog/LogRecord.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavrinolog/TavrinoLoggerPimpl.h"

#include "RedisSuite.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

using namespace tgx;
using namespace tgx::tavrinoLogger;
using testsupport::thrownText;

namespace {

// Adds to the Redis suite the two things configuration tests need: a store with a running
// listener, and a way to run code that connects to the fixed socket path.
class Config : public RedisSuite
{
protected:
    // The true flag starts the configuration listener. A process can hold one listener at a time,
    // so a test must destroy this store before it makes another.
    std::unique_ptr<TavrinoLoggerPimpl> listening(const char* source = "configtest")
    {
        return std::make_unique<TavrinoLoggerPimpl>(source, socket().c_str(), DEFAULT_REDIS_KEY, true, false);
    }
    bool subscribed()
    {
        // The reply is the channel name followed by its subscriber count, hence two elements with
        // the number in the second. A missing reply counts as not subscribed, so callers can poll
        // this.
        testsupport::RedisReplyPtr reply = m_client.command("PUBSUB NUMSUB LOGGER:CFG");
        return reply && reply->elements == 2 && reply->element[1]->integer >= 1;
    }
    // Runs the body in a child that reaches this suite's server as "/tmp/redis.sock"; with an expected
    // signal the body ends the child itself by that signal.
    // Why the namespace was refused (the test is then skipped); empty when the body ran.
    std::string inNamespace(const std::function<std::string()>& body, int expectedSignal = 0)
    {
        // The server's directory is mounted over /tmp inside the child, which turns its socket
        // into /tmp/redis.sock there and leaves the real /tmp alone. A body that dies by a signal
        // cannot report a result, so it is run with the ending Own.
        const testsupport::ChildOutcome outcome = testsupport::runInPrivateMountNamespace(
            {{server().directory(), "/tmp"}}, body,
            expectedSignal != 0 ? testsupport::ChildEnding::Own : testsupport::ChildEnding::Reported);
        if (!outcome.ran) {
            return outcome.skipReason;
        }
        // The child's failure text and signal are checked here in the parent. The empty return
        // therefore means that the body ran, not that it passed.
        EXPECT_EQ("", outcome.failure);
        EXPECT_EQ(expectedSignal, outcome.signal);
        return std::string();
    }
};

TEST_F(Config, APublishedRecordForAllIsAppliedAndAnnounced)
{
    auto store = listening();
    // Without this wait the record could be published before the listener subscribes and would be
    // lost.
    ASSERT_TRUE(testsupport::waitUntil([this] { return subscribed(); }));
    // PUBLISH answers with the number of subscribers reached, so 1 shows that the single listener
    // received the record.
    EXPECT_EQ("1", m_client.text("PUBLISH LOGGER:CFG %s", "{\"source\":\"all\",\"mask\":255}"));
    ASSERT_TRUE(testsupport::waitUntil([&store] { return store->getConfigMask() == 0xFF; }));
    // DEBUG is outside the default mask 0xF8, so this record gets into the list only because the
    // published mask 255 has been applied.
    store->logFixed(DEBUG, "f", "debug now", 0, std::string());

    const std::vector<std::string> records = list();
    ASSERT_EQ(2u, records.size());
    std::map<std::string, std::string> announcement;
    ASSERT_TRUE(json2Entry(announcement, records[0].c_str()));
    char instance[16];
    // The announcement names the store by the low 32 bits of its address. On a 64-bit system
    // 0x7f0012345678 becomes 0x12345678, so the expected text has to be cut in the same way.
    std::snprintf(
        instance, sizeof instance, "0x%x",
        static_cast<unsigned>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(store.get()))));
    EXPECT_EQ(
        std::string(
            "Applying new log configuration: mask(0xff), SigSegV Regexp(), max logs(80000), instance(") +
            instance + ")",
        announcement["M"]);
    EXPECT_EQ("INFO", announcement["C"]);
    EXPECT_EQ("evaluateConfig", announcement["F"]);
    EXPECT_EQ("LoggerConfig", announcement["THR"]);
    EXPECT_NE(std::string::npos, records[1].find("\"C\":\"DEBUG\""));

    // A record published through a store reaches the listener as well.
    const std::string text = "{\"source\":\"configtest\",\"mask\":24}";
    EXPECT_TRUE(store->redisPushConfig(text.c_str(), static_cast<unsigned>(text.size())));
    EXPECT_TRUE(testsupport::waitUntil([&store] { return store->getConfigMask() == 24; }));
}

TEST_F(Config, OneListenerPerProcess)
{
    auto store = listening();
    // The second constructor throws and leaves the first listener running. The expected text holds
    // the source position of the check, so moving that check in the logger means changing this
    // string too.
    EXPECT_EQ("Failed assertion 'not (s_configThreadStarted)' Config thread is already running "
              "@[src/lib/tavrinolog/TavrinoLoggerConfigEventListener:98]",
              thrownText<std::runtime_error>([this] { listening("second"); }));
    // Destroying the store has to end its listener and clear the started state before it returns,
    // since the next line starts a new one without waiting.
    store.reset();
    // Once the first one stopped, another may start.
    EXPECT_NO_THROW(listening("third"));
}

TEST_F(Config, RecordsApplyOnlyToTheirSourceAndProcess)
{
    // One configuration record with what evaluateConfig must answer and the mask and caching state
    // it must leave behind, starting from mask 0xF8 with caching off.
    struct Case
    {
        std::string record;
        bool applied;
        std::uint32_t mask;
        bool caching;
    };
    const std::string pid = std::to_string(::getpid());
    // The first two records are refused, for a foreign pid and for a missing source, yet the first
    // still switches caching on, which turns 0xF8 into 0xFE. A mask given as a string is ignored
    // although the record counts as applied. A pid of -1 is accepted like the process's own, and
    // 1e300 ends at the largest 32-bit value instead of overflowing.
    const std::vector<Case> cases = {
        {"{\"source\":\"all\",\"pid\":" + std::to_string(::getpid() + 1) + ",\"mask\":255,\"caching\":1}",
         false, 0xFE, true},
        {"{\"mask\":255,\"caching\":0}", false, 0xF8, false},
        {"{\"source\":\"all\",\"mask\":\"255\"}", true, 0xF8, false},
        {"{\"source\":\"someoneelse\",\"mask\":1}", false, 0xF8, false},
        {"{\"source\":\"configtest\",\"pid\":" + pid + ",\"mask\":16,\"max\":5}", true, 16, false},
        {"{\"source\":\"all\",\"pid\":-1,\"mask\":248,\"segvregex\":\"\"}", true, 0xF8, false},
        {"{\"source\":\"all\",\"mask\":1e300}", true, 0xFFFFFFFFu, false},
    };
    TavrinoLoggerPimpl store("configtest");
    for (const Case& c : cases) {
        // The store is shared by the cases, so the mask is set back here and caching is switched
        // off at the end of each pass. Otherwise the 0xFE of the first case would leak into the
        // second.
        store.setConfigMask(0xF8);
        EXPECT_EQ(c.applied, store.evaluateConfig(c.record.c_str(), false)) << c.record;
        EXPECT_EQ(c.mask, store.getConfigMask()) << c.record;
        EXPECT_EQ(c.caching, store.isCachingEnabled()) << c.record;
        store.disableCaching();
    }
    // The complaint about unreadable JSON goes to standard output, not to the record list, so it
    // has to be captured there.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(store.evaluateConfig("{not json", false));
    EXPECT_EQ("Received no valid JSON config?! ({not json)\n", testing::internal::GetCapturedStdout());
}

// Both saved records apply to this logger, so the result shows their order: 252 (0xFC) remains
// when its own source is loaded last, while the reverse order would leave 248 (0xF8).
TEST_F(Config, ALoggerLoadsAllThenItsOwnSource)
{
    m_client.command("HSET LOG:PERM:CFG all %s", "{\"source\":\"all\",\"mask\":248}");
    m_client.command("HSET LOG:PERM:CFG nstest %s", "{\"source\":\"nstest\",\"mask\":252}");
    // The body runs in the child, where a failure is reported by returning a text; an empty string
    // means success.
    const std::string refused = inNamespace([] {
        TavrinoLogger logger("nstest", "/tmp/redis.sock", DEFAULT_REDIS_KEY, true, false);
        if (logger.getConfigMask() != 0xFC) {
            return "mask " + std::to_string(logger.getConfigMask());
        }
        return std::string();
    });
    if (!refused.empty()) {
        GTEST_SKIP() << refused;
    }
}

TEST_F(Config, ASavedExpressionLoadsBack)
{
    const std::string refused = inNamespace(
        [] {
            TavrinoLogger saver("saver");
            std::string source = "saver";
            // The C++ literal stands for the expression \d+"x. It contains a backslash and a
            // quote, the two characters that must be escaped in the saved JSON and restored on
            // loading.
            if (!saver.saveConfig(source, 0xF8, 7, "\\d+\"x")) {
                return std::string("saveConfig answered false");
            }
            testsupport::RedisClient client("/tmp/redis.sock");
            const std::string saved = client.text("HGET LOG:PERM:CFG saver");
            const std::string expected = "{\n\"source\" : \"saver\"\n,\"max\" : 7\n,\"mask\" : "
                                         "248\n,\"segvregex\" : \"\\\\d+\\\"x\"\n}\n";
            if (saved != expected) {
                return "saved as " + saved;
            }
            // An empty source must not be saved. The warning about it is looked for on standard
            // output, and the hash must still hold just the one field written before.
            std::string empty;
            testing::internal::CaptureStdout();
            const bool savedEmpty = saver.saveConfig(empty, 0xF8, 0, "");
            const std::string out = testing::internal::GetCapturedStdout();
            if (savedEmpty || out.find("\"C\":\"WARN\"") == std::string::npos ||
                out.find("\"F\":\"saveConfig\", \"M\":\"No log configuration to save ?\"") ==
                    std::string::npos) {
                return "an empty source: " + out;
            }
            if (client.text("HLEN LOG:PERM:CFG") != "1") {
                return std::string("an empty source wrote a field");
            }
            // With the default action the signal ends the child directly, which is the outcome the
            // parent checks. An inherited handler could end it in another way.
            std::signal(SIGSEGV, SIG_DFL);
            TavrinoLogger loaded("saver", "/tmp/redis.sock", DEFAULT_REDIS_KEY, true, false);
            // The first message has no quote and does not match \d+"x, so the child survives it.
            // The second one matches and raises SIGSEGV; the return after it is reached only if
            // the expression was loaded wrongly.
            loaded.logSync(INFO, "f", "12x");
            loaded.logSync(INFO, "f", "12\"x");
            return std::string("the loaded expression did not match");
        },
        SIGSEGV);
    if (!refused.empty()) {
        GTEST_SKIP() << refused;
    }
    const std::vector<std::string> records = list();
    // Both messages must be in the list although the second ended the process, so a matching
    // record is stored before the signal is raised.
    ASSERT_EQ(2u, records.size());
    EXPECT_NE(std::string::npos, records[1].find("\"M\":\"12\\\"x\""));
}

TEST_F(Config, WithoutTheConfigurationInstanceLoadingKeepsTheDefaults)
{
    // An empty directory mounted over /tmp leaves no socket to connect to, whatever runs on the
    // host.
    testsupport::TempDir empty;
    const testsupport::ChildOutcome outcome =
        testsupport::runInPrivateMountNamespace({{empty.path().string(), "/tmp"}}, [] {
            TavrinoLoggerPimpl store("lonely");
            testing::internal::CaptureStderr();
            const bool loaded = store.loadConfigAndEvaluate("all");
            std::string source = "lonely";
            const bool saved = store.saveConfig(source, 1, 0, "");
            const std::string err = testing::internal::GetCapturedStderr();
            if (loaded || saved || store.getConfigMask() != 0xF8) {
                return std::string("loaded or saved without an instance");
            }
            // The position must be 0 for the load message, so nothing may be printed before it.
            // The save message may follow anywhere after that.
            if (err.find("loadConfigAndEvaluate: Redis connection problem (") != 0 ||
                err.find(") for connecting via /tmp/redis.sock\n") == std::string::npos ||
                err.find("saveConfig: Redis connection problem for connecting via /tmp/redis.sock\n") ==
                    std::string::npos) {
                return "stderr: " + err;
            }
            return std::string();
        });
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    EXPECT_EQ("", outcome.failure);
}

TEST_F(Config, AMaxOutsideItsRangeIsRefusedWithAWarningAndLoggingGoesOn)
{
    auto store = listening();
    ASSERT_TRUE(testsupport::waitUntil([this] { return subscribed(); }));
    // Reads the list again on each poll until the message of some record contains the text.
    // Records that cannot be parsed are skipped.
    auto listed = [this](const std::string& text) {
        return testsupport::waitUntil([&] {
            for (const std::string& record : list()) {
                std::map<std::string, std::string> entry;
                if (json2Entry(entry, record.c_str()) && entry["M"].find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    };
    m_client.command("PUBLISH LOGGER:CFG %s", "{\"source\":\"all\",\"max\":50}");
    ASSERT_TRUE(listed("max logs(50)"));

    testing::internal::CaptureStdout();
    // Each pair holds the number as sent and as the warning prints it. 0.5 lies below the lower
    // limit of 1, and 2147483648 is one above the largest 32-bit signed value.
    const std::pair<const char*, const char*> refused[] = {
        {"0", "0"},        {"-1", "-1"}, {"-0", "-0"}, {"0.5", "0.5"}, {"2147483648", "2147483648"},
        {"1e20", "1e+20"},
    };
    // Each record carries a new mask, from 0x18 to 0x1D over the six passes. Seeing that value
    // proves that this record was applied, not an earlier one.
    std::uint32_t mask = 0x18;
    for (const auto& [value, shown] : refused) {
        SCOPED_TRACE(value);
        // The other members of the record still apply.
        const std::string record =
            std::string("{\"source\":\"all\",\"max\":") + value + ",\"mask\":" + std::to_string(mask) + "}";
        m_client.command("PUBLISH LOGGER:CFG %s", record.c_str());
        EXPECT_TRUE(listed(std::string("Refused max logs(") + shown +
                           "): outside 1 to 2147483647, max logs stay 50"));
        EXPECT_TRUE(testsupport::waitUntil([&] { return store->getConfigMask() == mask; }));
        ++mask;
    }
    store->setConfig(0xF8, 0, "");
    store->setConfig(0xF8, -1, "");
    EXPECT_TRUE(listed("Refused max logs(-1): outside 1 to 2147483647, max logs stay 50"));

    // Queued and synchronous records are written at their usual pace, and the list keeps 50 of them.
    const std::string before = m_client.text("GET messageCounter");
    {
        // The queue writes through the store, so it lives in an inner block and is gone before the
        // store is destroyed.
        AsyncLogger queue(*store);
        for (int i = 0; i < 200; ++i) {
            queue.addLogMessage(INFO, "queued " + std::to_string(i), "f", "");
            EXPECT_NO_THROW(store->logFixed(INFO, "f", "sync", 0, std::string()));
        }
        // The list is cut to 50 entries and cannot show how many were written, so the counter is
        // used: 200 queued and 200 synchronous records raise it by at least 400.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return std::stoll(m_client.text("GET messageCounter")) >= std::stoll(before) + 400; },
            std::chrono::seconds(20)));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, out.find("Exception caught")) << out;
    EXPECT_EQ("50", m_client.text("LLEN LOG:ENTRIES"));
    // Queued and synchronous records interleave, so the last queued one need not be the last
    // entry. All the remaining records are searched for it.
    bool lastQueued = false;
    for (const std::string& record : list()) {
        lastQueued = lastQueued || record.find("\"M\":\"queued 199\"") != std::string::npos;
    }
    EXPECT_TRUE(lastQueued);
}

} // namespace
