/*
 * Tests the SQLite store from both sides: records go in and out through the store, while a second
 * connection to the same file inspects its tables, damages rows or holds locks. Each test has a
 * temporary file of its own, and stores opened on it by name may live side by side or one after
 * another. The tests cover table layout, queue operations, encryption, version mismatches,
 * rollback, lock retries and the switch to the write-ahead log.
 */
#include "StoreFixture.h"

#include <arvolt/testsupport/ReferenceCipher.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace vault_test {
namespace {

using arvolt::testsupport::referenceEncryption;

class SqliteStore : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the SQLite connector is registered before a
    // store or view opens a session.
    static void SetUpTestSuite() { registerSqlite(); }

    // Opens a separate store on the shared file with schema version 2. A result used as a
    // temporary, as in open("Stream")->pushBack(...), is closed again at the end of that
    // statement.
    std::unique_ptr<arvolt::SqliteStorage> open(std::string const& name,
                                                std::shared_ptr<arvolt::CipherUtil> cipher = nullptr,
                                                std::uint8_t dataVersion = 1, unsigned lockTimeout = 60000)
    {
        return std::make_unique<arvolt::SqliteStorage>(log.logger, name, file, 2, dataVersion, cipher, 0, 0,
                                                       lockTimeout);
    }

    TempDir dir;
    // Built from dir, so dir must stay declared above it.
    std::string file = dir.file("store.db");
    CapturedLogger log{"VaultSqlite"};
};

// The schema version belongs to the whole file and sits in a shared table, while the data version
// and encryption status are kept per stream.
TEST_F(SqliteStore, ANewFileHoldsItsThreeTables)
{
    auto store = open("Stream");
    store->pushBack("incoming", storeRecord("m", "one"));
    FileView view(file);
    EXPECT_EQ(view.tables(),
              (std::set<std::string>{"__arvolt_properties", "Stream", "Stream__arvolt_properties"}));
    EXPECT_EQ(view.properties("__arvolt_properties"),
              (std::map<std::string, std::string>{{"schema-version", "2"}}));
    EXPECT_EQ(view.properties("Stream__arvolt_properties"),
              (std::map<std::string, std::string>{{"data-version", "1"}, {"encryption-status", ""}}));
    EXPECT_EQ(view.keys("Stream"), (std::vector<std::string>{"incoming"}));
}

TEST_F(SqliteStore, TwoStreamsShareAFileAndOddNamesWork)
{
    // The quotes, semicolon and comment marker would break or split a statement that pasted the
    // name in unescaped. The table list below shows the name stored literally.
    std::string const odd = "a \"quoted\" name; DROP TABLE x --";
    auto first = open("First");
    auto second = open(odd);
    first->pushBack("incoming", storeRecord("m", "1"));
    second->pushBack("incoming", storeRecord("m", "2"));
    second->pushBack("outcoming", storeRecord("m", "3"));
    FileView view(file);
    EXPECT_EQ(view.tables(),
              (std::set<std::string>{"__arvolt_properties", "First", "First__arvolt_properties", odd,
                                     odd + "__arvolt_properties"}));
    EXPECT_EQ(first->recordsCount("incoming"), 1u);
    EXPECT_EQ(second->recordsCount("incoming"), 1u);
    EXPECT_EQ(text(second->front("outcoming").data), "3");
}

// A stream of this name would share its table with the properties of the whole file.
TEST_F(SqliteStore, TheReservedNameFails)
{
    try {
        open("__arvolt_properties");
        FAIL() << "no exception";
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ(e.what(), "'__arvolt_properties' is a reserved table name");
    }
}

TEST_F(SqliteStore, AnotherSchemaVersionFailsAndKeepsEveryTable)
{
    open("Stream")->pushBack("incoming", storeRecord("m", "kept"));
    FileView(file).execute("UPDATE __arvolt_properties SET value = '1' WHERE key = 'schema-version'");
    try {
        open("Stream");
        FAIL() << "no exception";
    } catch (arvolt::InvalidDatabaseVersionException const& e) {
        EXPECT_STREQ(e.what(), "Database schema version mismatched");
    }
    FileView view(file);
    EXPECT_EQ(view.count("Stream"), 1);
    // Still the shared properties, the stream and its properties: the refused open neither removed
    // nor added a table.
    EXPECT_EQ(view.tables().size(), 3u);
    try {
        // The file now says 1 and the caller asks for 1, yet the open still fails, with another
        // message. Agreement between the two is not enough when the requested schema version is
        // not the supported one.
        arvolt::SqliteStorage(log.logger, "Other", file, 1, 1, nullptr, 0, 0);
        FAIL() << "no exception";
    } catch (arvolt::InvalidDatabaseVersionException const& e) {
        EXPECT_STREQ(e.what(), "Database schema version mismatched. Please contact support.");
    }
}

// The forms of front and popFront that take a count accept an empty queue, while the single-record
// forms throw StorageEmptyException.
TEST_F(SqliteStore, QueueOperations)
{
    auto store = open("Stream");
    EXPECT_TRUE(store->front("incoming", 0).empty());
    EXPECT_EQ(store->popFront("incoming", 0), 0u);
    EXPECT_FALSE(store->recordAvailable("incoming"));
    try {
        store->front("incoming");
        FAIL() << "no exception";
    } catch (arvolt::StorageEmptyException const& e) {
        EXPECT_STREQ(e.what(), "No records for key \"incoming\"");
    }
    EXPECT_THROW(store->popFront("incoming"), arvolt::StorageEmptyException);
    store->pushBack("incoming", std::vector<arvolt::Storage::Record>{});
    store->pushBack("incoming", {storeRecord("a", "1"), storeRecord("b", "2"), storeRecord("c", "3")});
    store->pushBack("outcoming", storeRecord("x", "9"));
    store->pushBack("incoming", storeRecord("d", "4"));
    EXPECT_EQ(store->recordsCount("incoming"), 4u);
    // The comparison is strict: with 4 records there are more than 3, but not more than 4.
    EXPECT_TRUE(store->moreRecordsAvailable("incoming", 3));
    EXPECT_FALSE(store->moreRecordsAvailable("incoming", 4));
    auto block = store->front("incoming", 3);
    ASSERT_EQ(block.size(), 3u);
    EXPECT_EQ(text(block[0].metadata) + text(block[1].metadata) + text(block[2].metadata), "abc");
    EXPECT_EQ(store->popFront("incoming", 2), 2u);
    EXPECT_EQ(text(store->front("incoming").data), "3");
    // More than there are: the key's rows go, the other key's row between them stays.
    EXPECT_EQ(store->popFront("incoming", 10), 2u);
    EXPECT_FALSE(store->recordAvailable("incoming"));
    store->pushBack("incoming", {storeRecord("e", "5"), storeRecord("f", "6")});
    EXPECT_EQ(store->popAll("incoming"), 2u);
    EXPECT_EQ(store->recordsCount("outcoming"), 1u);
    // Closing the store first makes the later read come from the file and not from state held in
    // memory.
    store.reset();
    auto reopened = open("Stream");
    EXPECT_EQ(text(reopened->front("outcoming").data), "9");
}

// Names and keys must encrypt to the same text each time, since the store finds its table and rows
// by them. Two pushes to one queue therefore show the same key twice.
TEST_F(SqliteStore, EncryptedNamesAndKeysMatchAnIndependentComputation)
{
    auto store = open("Secret Stream", cipherFor("pass phrase"));
    store->pushBack("incoming", storeRecord("m", "payload"));
    store->pushBack("incoming", storeRecord("m", "again"));
    std::string const table = referenceEncryption("pass phrase", "Secret Stream");
    FileView view(file);
    EXPECT_EQ(view.tables(),
              (std::set<std::string>{"__arvolt_properties", table, table + "__arvolt_properties"}));
    std::string const key = referenceEncryption("pass phrase", "incoming");
    EXPECT_EQ(view.keys(table), (std::vector<std::string>{key, key}));
    EXPECT_FALSE(view.properties(table + "__arvolt_properties")["encryption-status"].empty());
    EXPECT_EQ(store->recordsCount("incoming"), 2u);
    EXPECT_EQ(text(store->front("incoming").data), "payload");
    try {
        // Empties the queue so that the next front throws.
        store->popAll("incoming");
        store->front("incoming");
        FAIL() << "no exception";
    } catch (arvolt::StorageEmptyException const& e) {
        // The message carries the encrypted key, so the plain queue name does not reach whoever
        // logs the exception.
        EXPECT_EQ(std::string(e.what()), "No records for key \"" + key + "\"");
    }
}

// The table name depends on the passphrase, so "one", "two" and no cipher lead to three different
// tables for the same stream, and none of them sees the rows of another.
TEST_F(SqliteStore, AnotherPassphraseOrPlainReadsItsOwnTableAndWarnsAboutPlainRows)
{
    open("Stream")->pushBack("incoming", storeRecord("m", "plain"));
    open("Stream")->pushBack("incoming", storeRecord("m", "plain2"));
    auto encrypted = open("Stream", cipherFor("one"));
    EXPECT_EQ(encrypted->recordsCount("incoming"), 0u);
    auto const warnings = log.capture->texts(Poco::Message::PRIO_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"Stream\""), std::string::npos);
    EXPECT_NE(warnings[0].find(" 2 "), std::string::npos);
    // The passphrase itself must not appear in the warning.
    EXPECT_EQ(warnings[0].find("one"), std::string::npos);
    encrypted->pushBack("incoming", storeRecord("m", "secret"));
    EXPECT_EQ(open("Stream", cipherFor("two"))->recordsCount("incoming"), 0u);
    EXPECT_EQ(open("Stream")->recordsCount("incoming"), 2u);
    EXPECT_EQ(open("Stream", cipherFor("one"))->recordsCount("incoming"), 1u);
}

// Opening with data version 1 over tables marked 0 renames them and starts afresh, so the old
// record stays readable under Stream__arvolt_old_1. The stream "Other" has its own data version
// and is left alone.
TEST_F(SqliteStore, AnotherDataVersionSetsTheOldTablesAside)
{
    open("Stream")->pushBack("incoming", storeRecord("m", "old"));
    open("Other")->pushBack("incoming", storeRecord("m", "other"));
    FileView(file).execute("UPDATE \"Stream__arvolt_properties\" SET value = '0' WHERE key = 'data-version'");
    auto store = open("Stream");
    EXPECT_EQ(store->recordsCount("incoming"), 0u);
    FileView view(file);
    EXPECT_EQ(view.count("Stream__arvolt_old_1"), 1);
    EXPECT_EQ(view.properties("Stream__arvolt_old_1__arvolt_properties")["data-version"], "0");
    EXPECT_EQ(view.count("Other"), 1);
    auto const errors = log.capture->texts(Poco::Message::PRIO_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    for (char const* part : {"\"Stream\"", "\"0\"", "\"1\"", " 1 records", "Stream__arvolt_old_1"})
        EXPECT_NE(errors[0].find(part), std::string::npos) << part << " in " << errors[0];
    // A second mismatch takes the next free name.
    store.reset();
    FileView(file).execute("UPDATE \"Stream__arvolt_properties\" SET value = '7' WHERE key = 'data-version'");
    open("Stream");
    // The two rows are the data version and the encryption status, which shows that the properties
    // table moved along with the records.
    EXPECT_EQ(FileView(file).count("Stream__arvolt_old_2__arvolt_properties"), 2);
}

TEST_F(SqliteStore, RowsThatDoNotDecryptAreSetAside)
{
    auto store = open("Stream", cipherFor("one"));
    store->pushBack("incoming", storeRecord("m", "first"));
    store->pushBack("incoming", storeRecord("m", "second"));
    // The stored name is encrypted, so the raw statements below have to ask the store for it.
    std::string const table = store->tableName();
    FileView view(file);
    // Two bytes cannot be a valid encrypted record, so reading row 1 fails. The front call then
    // moves that row to the rejected table, logs it and returns the one good record although 5
    // were asked for.
    view.execute("UPDATE \"" + table + "\" SET data = X'0102' WHERE id = 1");
    auto block = store->front("incoming", 5);
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(text(block[0].data), "second");
    EXPECT_EQ(view.count(table + "__arvolt_rejected"), 1);
    auto const errors = log.capture->texts(Poco::Message::PRIO_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    for (char const* part : {"\"Stream\"", "\"incoming\"", "row 1 "})
        EXPECT_NE(errors[0].find(part), std::string::npos) << part << " in " << errors[0];
}

TEST_F(SqliteStore, AFailingBatchIsRolledBack)
{
    auto store = open("Stream");
    FileView view(file);
    // Aborts the second insert of the batch, when the first has already been made. A count of 0
    // afterwards means that the first was undone too.
    view.execute("CREATE TRIGGER refuse BEFORE INSERT ON \"Stream\" WHEN NEW.data = X'DEAD' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    std::string const dead("\xDE\xAD", 2);
    EXPECT_THROW(
        store->pushBack("incoming", {storeRecord("m", "1"), storeRecord("m", dead), storeRecord("m", "3")}),
        arvolt::Storage::StorageErrorException);
    EXPECT_EQ(store->recordsCount("incoming"), 0u);
    // No transaction was left open: another connection can write, and so can the store.
    view.execute("INSERT INTO \"Stream\" (key, metadata, data) VALUES ('incoming', X'00', X'01')");
    store->pushBack("incoming", {storeRecord("m", "4")});
    EXPECT_EQ(store->recordsCount("incoming"), 2u);
}

TEST_F(SqliteStore, ALockedFileIsRetriedThenFails)
{
    // The short timeout lets the push give up while the lock is still held. With the default, this
    // test would wait far longer.
    auto store = open("Stream", nullptr, 1, 300);
    FileView holder(file);
    holder.execute("BEGIN EXCLUSIVE");
    EXPECT_THROW(store->pushBack("incoming", {storeRecord("m", "1")}),
                 arvolt::Storage::StorageErrorException);
    // Each failed try that is retried leaves a warning, so two or more show that the store did not
    // give up at once.
    EXPECT_GE(log.capture->count(Poco::Message::PRIO_WARNING), 2u);
    EXPECT_NE(log.capture->texts(Poco::Message::PRIO_WARNING)[0].find(
                  "Could not temporarily access database table \"Stream\": "),
              std::string::npos);
    holder.execute("COMMIT");
    store->pushBack("incoming", {storeRecord("m", "1")});
    // One record, not two: the push that failed left nothing behind to be written later.
    EXPECT_EQ(store->recordsCount("incoming"), 1u);
}

TEST_F(SqliteStore, ALockReleasedWhileRetryingLetsTheStatementThrough)
{
    auto store = open("Stream");
    FileView holder(file);
    holder.execute("BEGIN EXCLUSIVE");
    // The push below blocks the main thread, so the lock has to be released from another one.
    // Three warnings show that retries are under way, and the commit follows even if that wait
    // times out, so the push is not left facing a lock nobody releases.
    std::thread release([&] {
        waitUntil([&] { return log.capture->count(Poco::Message::PRIO_WARNING) >= 3; });
        holder.execute("COMMIT");
    });
    store->pushBack("incoming", storeRecord("m", "1"));
    release.join();
    EXPECT_EQ(store->recordsCount("incoming"), 1u);
}

} // namespace
} // namespace vault_test

namespace vault_test {
namespace {

// Asks over a fresh connection. Write-ahead mode is recorded in the file and so shows up here,
// whereas a file without it reports SQLite's default, "delete".
std::string journalMode(std::string const& file)
{
    std::string mode;
    FileView(file).session << "PRAGMA journal_mode", Poco::Data::Keywords::into(mode),
        Poco::Data::Keywords::now;
    return mode;
}

// Counts the texts that contain the part, not how often it occurs within them.
std::size_t containing(std::vector<std::string> const& texts, std::string const& part)
{
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&](auto const& t) { return t.find(part) != std::string::npos; }));
}

TEST_F(SqliteStore, ANewFileAndAnOldOneRunOnTheWriteAheadLog)
{
    open("Stream")->pushBack("incoming", storeRecord("m", "one"));
    EXPECT_EQ(journalMode(file), "wal");

    std::string const old = dir.file("old.db");
    {
        // The scope closes this connection before the store opens the file, as changing the
        // journal mode needs the file to itself.
        FileView view(old);
        view.execute("CREATE TABLE kept (x INTEGER)");
        view.execute("INSERT INTO kept VALUES (7)");
    }
    EXPECT_EQ(journalMode(old), "delete");
    auto store = std::make_unique<arvolt::SqliteStorage>(log.logger, "Stream", old, 2, 1, nullptr, 0, 0);
    EXPECT_EQ(journalMode(old), "wal");
    EXPECT_EQ(FileView(old).count("kept"), 1);
    EXPECT_EQ(log.capture->count(Poco::Message::PRIO_WARNING), 0u);
}

TEST_F(SqliteStore, AFileThatCannotBeSwitchedStaysAsItIsWithAWarning)
{
    FileView reader(file);
    reader.execute("CREATE TABLE other (x INTEGER)");
    // A plain BEGIN takes no lock yet. The SELECT after it takes the read lock, which the open
    // transaction then holds until COMMIT and which keeps the journal mode from being changed.
    reader.execute("BEGIN");
    reader.execute("SELECT COUNT(*) FROM other");
    std::unique_ptr<arvolt::SqliteStorage> store;
    // Opening must also create tables, which cannot be committed while the reader holds its lock.
    // It therefore runs on its own thread, and the main one ends the read.
    std::thread opener([&] { store = open("Stream"); });
    bool const warned = waitUntil([&] {
        return containing(log.capture->texts(Poco::Message::PRIO_WARNING), "could not be switched") > 0;
    });
    // The commit and the join come before the assertions: a failed ASSERT returns from the test,
    // and destroying a thread that was not joined would end the process.
    reader.execute("COMMIT");
    opener.join();
    ASSERT_TRUE(warned);
    ASSERT_TRUE(store);
    store->pushBack("incoming", storeRecord("m", "one"));
    EXPECT_EQ(store->recordsCount("incoming"), 1u);
    EXPECT_EQ(journalMode(file), "delete");
    // The switch is given up with a single warning, however many tries came before it.
    EXPECT_EQ(containing(log.capture->texts(Poco::Message::PRIO_WARNING), "could not be switched"), 1u);
}

TEST_F(SqliteStore, AWrongPassphraseWarnsAboutTheRecordsOfOtherTables)
{
    auto right = open("Stream", cipherFor("right"));
    for (int i = 0; i < 3; ++i)
        right->pushBack("incoming", storeRecord("m", "secret"));
    open("Other", cipherFor("right"))->pushBack("incoming", storeRecord("m", "secret"));
    // Two streams under the same passphrase raise no alarm, although each finds the other's
    // encrypted table in the file.
    EXPECT_EQ(log.capture->count(Poco::Message::PRIO_WARNING), 0u);

    EXPECT_EQ(open("Stream", cipherFor("wrong"))->recordsCount("incoming"), 0u);
    auto const warnings = log.capture->texts(Poco::Message::PRIO_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"Stream\""), std::string::npos) << warnings[0];
    // Three records of "Stream" and one of "Other" make 4 in 2 tables: the count covers the tables
    // of other streams as well, not just the one being opened.
    EXPECT_NE(warnings[0].find(" 4 records of 2 tables"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[0].find("wrong"), std::string::npos);

    // The right one finds its records, and the wrong one's table is empty.
    EXPECT_EQ(open("Stream", cipherFor("right"))->recordsCount("incoming"), 3u);
    EXPECT_EQ(log.capture->count(Poco::Message::PRIO_WARNING), 1u);
}

} // namespace
} // namespace vault_test
