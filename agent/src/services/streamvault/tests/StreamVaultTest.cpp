/*
 * Checks how the service turns its configuration section into storages, streams and worker
 * threads, and how it behaves at shutdown, at serialization and when a method has no output. Most
 * section variants sit in one table: each row is either refused with a given message or yields
 * given thread names and storage kinds. The separate tests cover what a row cannot express, such
 * as events, log texts and file contents. They use a harness in place of a full agent, so SQLite
 * has to be registered by the tests that open a database.
 */
#include "ServiceFixture.h"

#include "CachingStreamStorage.h"
#include "MemoryStreamStorage.h"
#include "ThrottledStreamStorage.h"

#include <gtest/gtest.h>

#include <thread>

namespace vault_test {
namespace {

enum class Kind { None, Memory, Caching, Throttled };

// Names the storage by its dynamic type. The first cast that succeeds decides, so a class derived
// from another one listed here would have to be tested before it. A null pointer ends as None,
// like an unknown type.
Kind kindOf(arvolt::StreamStorage* storage)
{
    if (dynamic_cast<arvolt::ThrottledStreamStorage*>(storage))
        return Kind::Throttled;
    if (dynamic_cast<arvolt::CachingStreamStorage*>(storage))
        return Kind::Caching;
    if (dynamic_cast<arvolt::MemoryStreamStorage*>(storage))
        return Kind::Memory;
    return Kind::None;
}

// One configuration section with its expected outcome. If error is set, threads and streams are
// not looked at.
struct SectionCase
{
    char const* name;
    std::string section; // "%DB%" stands for a database file in a private directory
    // Compared as a whole with threadNames(), so the order counts too.
    std::vector<std::string> threads;
    std::vector<std::pair<std::string, Kind>> streams;
    // A part of the expected exception text; empty means that init has to succeed.
    std::string error;
};

// A complete SQLite storage element. The extra elements go in behind the mandatory ones, for
// instance Encryption.
std::string sqliteStorage(std::string const& name, std::string const& extra = "")
{
    return "<Storage><Name>" + name +
           "</Name><Backend>SQLite</Backend><Filename>%DB%</Filename>"
           "<ReadAhead>10</ReadAhead><WriteCache>10</WriteCache>" +
           extra + "</Storage>";
}

// Some rows pin down less obvious rules. A backend name is case sensitive: "sqlite" raises no
// error of its own, but the stream that wants the storage then finds none. Of two storages named
// "s" the first one, Memory, wins. An empty Thread means "default", whereas an empty Storage still
// counts as given and so clashes with MaxSize. With SQLite storages each thread in use gets a
// companion: streams on "w" and on the default thread yield four names, default, default_storage,
// w and w_storage.
std::vector<SectionCase> const sectionCases = {
    {"StreamsWithoutStorageShareDefault",
     "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\"/><Stream Name=\"b\" Source=\"src\" "
     "Observe=\"status\"/></Streams>",
     {"default"},
     {{"a", Kind::Memory}, {"b", Kind::Memory}},
     ""},
    {"ThreadsAAndB",
     "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" Thread=\"a\"/>"
     "<Stream><Name>b</Name><Source>src</Source><Observe>status</Observe><Thread>b</Thread></Stream></"
     "Streams>",
     {"a", "b"},
     {{"a", Kind::Memory}, {"b", Kind::Memory}},
     ""},
    {"EmptyThreadIsDefault",
     "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" Thread=\"\"/></Streams>",
     {"default"},
     {{"a", Kind::Memory}},
     ""},
    {"LowerCaseSqliteMakesNoStorage",
     "<Storages><Storage><Name>s</Name><Backend>sqlite</Backend></Storage></Storages>"
     "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" Storage=\"s\"/></Streams>",
     {"default"},
     {},
     "Storage \"s\" does not exists"},
    {"MissingBackendIsMemory",
     "<Storages><Storage><Name>s</Name><MaxEntries>4</MaxEntries></Storage></Storages>"
     "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" Storage=\"s\"/></Streams>",
     {"default"},
     {{"a", Kind::Memory}},
     ""},
    {"TypeTableIsRefused",
     "<Storages><Storage><Name>s</Name><Type>Table</Type></Storage></Storages>",
     {},
     {},
     "Only Stream storage is supported at the moment"},
    {"RepeatedStorageNameKeepsTheFirst",
     "<Storages><Storage><Name>s</Name><Backend>Memory</Backend></Storage>" + sqliteStorage("s") +
         "</Storages><Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" Storage=\"s\"/></Streams>",
     {"default"},
     {{"a", Kind::Memory}},
     ""},
    {"MaxSizeBesideEmptyStorage",
     "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" MaxSize=\"3\" Storage=\"\"/></Streams>",
     {},
     {},
     "Don't use MaxSize if you specify Storage"},
    {"ThrottleWithoutStorage",
     "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" OutputThrottle=\"5/s\"/></Streams>",
     {},
     {},
     "Use OutputThrottle only if you specify Storage"},
    {"SqliteWithoutWriteCache",
     "<Storages><Storage><Name>s</Name><Backend>SQLite</Backend><Filename>%DB%</Filename>"
     "<ReadAhead>10</ReadAhead></Storage></Storages>",
     {},
     {},
     "WriteCache' broke rule 'Is mandatory'."},
    {"SqliteStorageGetsAFlushThread",
     "<Storages>" + sqliteStorage("s") +
         "</Storages>"
         "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" Storage=\"s\" Thread=\"w\"/>"
         "<Stream Name=\"t\" Source=\"src\" Observe=\"status\" Storage=\"s\" "
         "OutputThrottle=\"5/s\"/></Streams>",
     {"default", "default_storage", "w", "w_storage"},
     {{"a", Kind::Caching}, {"t", Kind::Throttled}},
     ""},
    {"EncryptionWithoutPassphrase",
     "<Storages>" + sqliteStorage("locked", "<Encryption>true</Encryption>") + "</Storages>",
     {},
     {},
     "Storage \"locked\" has Encryption on, but the service has no EncryptionPassphrase"},
    {"SourceMissing",
     "<Streams><Stream Name=\"a\" Source=\"nowhere\" Observe=\"status\"/></Streams>",
     {},
     {},
     "Source stream \"nowhere\" does not exists"},
};

class StreamVaultSection : public ::testing::TestWithParam<SectionCase>
{
protected:
    // Runs once before the first row, since any row may open a SQLite storage.
    static void SetUpTestSuite() { registerSqlite(); }
};

TEST_P(StreamVaultSection, Outcome)
{
    SectionCase const& c = GetParam();
    TempDir dir;
    std::string section = c.section;
    // Replaces the four characters of the placeholder until none is left. The loop ends because
    // the inserted path does not contain the placeholder again. The directory is private to the
    // row, so rows cannot see each other's database.
    for (std::size_t at; (at = section.find("%DB%")) != std::string::npos;)
        section.replace(at, 4, dir.file("sub/dir/vault.db"));
    VaultHarness harness;
    if (!c.error.empty()) {
        try {
            harness.init(section);
            // FAIL() records the failure and returns from the test, so a section that is wrongly
            // accepted does not reach the code below.
            FAIL() << "no exception";
        } catch (std::exception const& e) {
            // A substring is enough, which lets a row leave out the variable beginning of a
            // message, as the one about WriteCache does.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        return;
    }
    harness.init(section);
    EXPECT_EQ(harness.vault->threadNames(), c.threads);
    for (auto const& [name, kind] : c.streams)
        EXPECT_EQ(kindOf(harness.buffered(name).streamStorage().get()), kind) << name;
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, StreamVaultSection, ::testing::ValuesIn(sectionCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(StreamVault, MaxSizeWithThousandsSeparator)
{
    VaultHarness harness;
    // The comma must be read as a separator: "1,000" gives 1000, not 1 and not an error.
    harness.init(
        "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" MaxSize=\"1,000\"/></Streams>");
    auto* memory = dynamic_cast<arvolt::MemoryStreamStorage*>(harness.buffered("a").streamStorage().get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->maxSize(), 1000u);
}

TEST(StreamVault, ConfiguredDowncounterPublishesInStats)
{
    registerSqlite();
    TempDir dir;
    VaultHarness harness;
    // The Stats element holds one valid counter and one unknown element. The unknown one must cost
    // a warning and leave both the counter and the start of the service intact.
    harness.init("<Storages>" + std::string("<Storage><Name>s</Name><Backend>SQLite</Backend><Filename>") +
                 dir.file("v.db") +
                 "</Filename><ReadAhead>10</ReadAhead><WriteCache>10</WriteCache><Stats>"
                 "<Downcounter><Name>two</Name><Initial>2</Initial><StreamClass>HistoryStream</StreamClass>"
                 "</Downcounter><Other/></Stats></Storage></Storages>"
                 "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" Storage=\"s\"/></Streams>");
    EXPECT_EQ(harness.log.capture->texts(Poco::Message::PRIO_WARNING),
              (std::vector<std::string>{"Only `Downcounter` stats are supported at this moment"}));
    // The counter is configured under the storage, yet its event is named after the stream "a"
    // that uses the storage.
    auto& event = harness.streams.get<arvolt::HistoryStream>("vault.Stats.a.two");
    // With the status true, two values are needed for the initial count of 2; the event then
    // carries that initial 2.
    harness.streams.get("status").pushNew(harness.types.statusSample(true), CallerId());
    harness.streams.get("src").pushNew(harness.types.valueSample(1), CallerId());
    harness.streams.get("src").pushNew(harness.types.valueSample(2), CallerId());
    ASSERT_TRUE(waitUntil([&] { return !event.empty(); }));
    EXPECT_EQ(event.getLatest().GetUInt64(0, 0), 2u);
}

TEST(StreamVault, ShutdownStopsEverythingAndPushesStaySafe)
{
    registerSqlite();
    TempDir dir;
    VaultHarness harness;
    // The write cache of 1000 is far larger than the one value pushed before shutdown, so the row
    // found in the file at the end must come from a flush. Stream "m" has no storage configured
    // and covers the memory case.
    harness.init("<Storages><Storage><Name>s</Name><Backend>SQLite</Backend><Filename>" + dir.file("v.db") +
                 "</Filename><ReadAhead>10</ReadAhead><WriteCache>1000</WriteCache></Storage></Storages>"
                 "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" Storage=\"s\"/>"
                 "<Stream Name=\"m\" Source=\"src\" Observe=\"status\"/></Streams>");
    harness.streams.get("src").pushNew(harness.types.valueSample(1), CallerId());
    harness.vault->shutdown();
    EXPECT_TRUE(harness.vault->threadNames().empty());
    // A second shutdown has to be harmless.
    harness.vault->shutdown();
    // Still found, still storing, waking nobody.
    harness.buffered("a").pushNew(harness.types.valueSample(2), CallerId());
    harness.buffered("m").pushNew(harness.types.valueSample(3), CallerId());
    EXPECT_EQ(harness.buffered("m").streamStorage()->recordsCountOutcoming(), 1u);
    // Shutdown must also detach the streams from their source, or later pushes to "src" would
    // still reach them.
    EXPECT_FALSE(harness.streams.get("src").hasSubscriptions());
    // The write cache was flushed once the worker had stopped.
    EXPECT_EQ(FileView(dir.file("v.db")).count("a"), 1);
}

TEST(StreamVault, WritesTheSectionBackAsItWasRead)
{
    VaultHarness harness;
    harness.initLikeTheFramework(
        "<EncryptionPassphrase>kept secret</EncryptionPassphrase>"
        "<Storages><Storage><Name>s</Name><MaxEntries>7</MaxEntries></Storage></Storages>"
        "<Streams><Stream Name=\"a\" Source=\"src\" Observe=\"status\" Storage=\"s\"/></Streams>");
    arvolt::core::serialization::XmlArchive written("Service");
    auto root = written.GetRoot();
    // Serializes into a fresh archive, so the values checked below come from the service and not
    // from the text that was read.
    harness.vault->serialize(root);
    EXPECT_EQ(root["EncryptionPassphrase"].GetValue(), "kept secret");
    auto storages = root["Storages"].GetNodes();
    ASSERT_EQ(storages.size(), 1u);
    EXPECT_EQ(storages[0]["Name"].GetValue(), "s");
    EXPECT_EQ(storages[0]["MaxEntries"].GetValue(), "7");
    auto streams = root["Streams"].GetNodes();
    ASSERT_EQ(streams.size(), 1u);
    // The stream was configured through attributes and the storage through child elements; the
    // same lookup has to find both after writing.
    EXPECT_EQ(streams[0]["Name"].GetValue(), "a");
    EXPECT_EQ(streams[0]["Storage"].GetValue(), "s");
    // Nothing of the passphrase reached the log.
    for (auto priority : {Poco::Message::PRIO_ERROR, Poco::Message::PRIO_WARNING,
                          Poco::Message::PRIO_INFORMATION, Poco::Message::PRIO_DEBUG})
        for (auto const& text : harness.log.capture->texts(priority))
            EXPECT_EQ(text.find("kept secret"), std::string::npos) << text;
}

TEST(StreamVault, AMethodWithoutOutputLogsItsFailure)
{
    VaultHarness harness;
    harness.init("");
    // The input is built by hand, since the method is called directly and not through a service
    // descriptor.
    arvolt::HistoryStream input(
        harness.types.repository.Get("StreamVault.StreamTruncate").Get(arvolt::utils::Version(1, 0, 0)), 1);
    Sample sample(input.streamType());
    // Entry 0 is set by index here; it names the stream to truncate.
    sample.Set(0, std::string("src"));
    input.pushNew(sample, CallerId());
    arvolt::ParamViewCollection<arvolt::HistoryStream const> inputs;
    inputs.add(&input);
    arvolt::core::streamcore::StreamGroup group("g", nullptr, '.');
    // The output collection is empty, so the failure cannot be reported in a result sample. It
    // must neither throw nor vanish, but end up as one warning.
    harness.vault->truncateStream(group, inputs, arvolt::ParamViewCollection<arvolt::HistoryStream>());
    auto const warnings = harness.log.capture->texts(Poco::Message::PRIO_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix.
    EXPECT_EQ(warnings[0].rfind("truncateStream failed: ", 0), 0u) << warnings[0];
}

} // namespace
} // namespace vault_test
