// A file with a damaged page: set aside, a fresh one opened, and the stream goes on.
#include "Rig.h"
#include "StoreFixture.h"

#include "CachingStreamStorage.h"
#include "ReadAheadStorageCache.h"

#include <arvolt/service/DelayCalculator.h>

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <fstream>

namespace vault_test {
namespace {

using Record = arvolt::StreamStorage::Record;

class DamagedFile : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        registerSqlite();
        arvolt::DelayCalculator::setTimeScaleForTesting(10);
    }
    // The time scale is static state of DelayCalculator, so it goes back to 1 here; otherwise
    // later suites in the same process would run with 10.
    static void TearDownTestSuite() { arvolt::DelayCalculator::setTimeScaleForTesting(1); }

    std::unique_ptr<arvolt::SqliteStorage> openStore(std::string const& name)
    {
        // Every store opened here shares one file, in which each stream name has its own table.
        // The callback keeps the fixture's address, so a store must not outlive the fixture.
        return std::make_unique<arvolt::SqliteStorage>(
            log.logger, name, file, 2, 1, nullptr, 1000, 0, 60000,
            [this](std::string const& text) { setAside.push_back(text); });
    }

    // The range is half-open: 500 to 510 stores the ten values 500 to 509. The cache is flushed
    // before it and the store go out of scope, so the rows are in the file when damage() looks for
    // them.
    void write(std::string const& name, int from, int to)
    {
        auto store = openStore(name);
        arvolt::ReadAheadStorageCache cache(log.logger, *store, "incoming", *types.value, 10, 1000);
        for (int v = from; v < to; ++v) {
            Sample sample = types.valueSample(v);
            cache.pushBack(Record(&sample, arvolt::core::streamcore::NewSample, CallerId()));
        }
        cache.flushWrite();
    }

    // Overwrites the first page of the table's tree.
    void damage(std::string const& table)
    {
        int root = 0;
        int pageSize = 0;
        {
            // The view is scoped so that its session is gone before the file is changed behind
            // SQLite's back.
            FileView view(file);
            view.session << "SELECT rootpage FROM sqlite_master WHERE name = ?",
                Poco::Data::Keywords::useRef(table), Poco::Data::Keywords::into(root),
                Poco::Data::Keywords::now;
            view.session << "PRAGMA page_size", Poco::Data::Keywords::into(pageSize),
                Poco::Data::Keywords::now;
        }
        // Page 1 holds the file header and the schema table. A root above 1 means the table was
        // found and that these stay intact, so the damage shows when the rows are read.
        ASSERT_GT(root, 1);
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers pages from 1: with a page size of 4096, root 3 starts at byte 8192.
        // Opening for both input and output keeps the rest of the file, where output alone would
        // truncate it.
        bytes.seekp(static_cast<std::streamoff>(root - 1) * pageSize);
        std::string const garbage(static_cast<std::size_t>(pageSize), '\xA5');
        bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }

    TestTypes types;
    TempDir dir;
    std::string file = dir.file("vault.db");
    CapturedLogger log{"VaultDamaged"};
    std::vector<std::string> setAside;
};

TEST_F(DamagedFile, IsSetAsideAndEveryRecordOfTheFreshFileIsDelivered)
{
    write("Damaged", 0, 100);
    write("Other", 500, 510);
    damage("Damaged");

    TestSource source(types.value);
    TestSource observed(types.status);
    Recorder recorder;
    auto other = openStore("Other");
    auto owned = openStore("Damaged");
    // Ownership moves into the caching storage below, so this pointer is the way left to ask for
    // the generation.
    arvolt::SqliteStorage* store = owned.get();
    auto storage = std::make_shared<arvolt::CachingStreamStorage>(log.logger, std::move(owned), *types.value,
                                                                  16, 1, 0, 0);
    {
        auto worker = std::make_unique<arvolt::TaskDescriptor>(log.logger);
        arvolt::BufferedStream buffered(log.logger, "Damaged", source, observed, worker.get(), storage);
        buffered.subscribe(recorder.subscription());
        worker->addTask(&buffered);
        observed.pushNew(types.statusSample(true), CallerId());
        // Waiting for the new generation before the first push puts all 20 records in the fresh
        // file, so the delivered list can be compared exactly.
        ASSERT_TRUE(waitUntil([&] { return store->generation() > 0; }));
        for (int v = 1000; v < 1020; ++v) {
            source.pushNew(types.valueSample(v), CallerId());
            storage->flush();
        }
        ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 20; }));
        // The worker holds a pointer to the stream, which is declared later and would be destroyed
        // first at the end of the scope.
        worker.reset();
    }
    std::vector<int> expected;
    for (int v = 1000; v < 1020; ++v)
        expected.push_back(v);
    EXPECT_EQ(recorder.values(), expected);

    std::string const aside = file + ".corrupt-1";
    EXPECT_TRUE(Poco::File(aside).exists());
    auto const errors = log.capture->texts(Poco::Message::PRIO_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("\"" + file + "\""), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("\"" + aside + "\""), std::string::npos) << errors[0];
    EXPECT_EQ(setAside, errors);

    // The other stream of the file moves to the fresh file too; its old rows stay in the one set aside.
    EXPECT_EQ(other->recordsCount("incoming"), 0u);
    other->pushBack("incoming", storeRecord("m", "d"));
    EXPECT_EQ(FileView(file).count("Other"), 1);
    // Only one page was overwritten, so the ten rows of the other table can still be counted in
    // the file set aside.
    EXPECT_EQ(FileView(aside).count("Other"), 10);
    EXPECT_EQ(log.capture->texts(Poco::Message::PRIO_ERROR).size(), 1u);
}

TEST_F(DamagedFile, FoundWhileOpeningIsSetAsideAndTheStoreOpens)
{
    {
        std::ofstream garbage(file, std::ios::binary);
        // These bytes carry no SQLite header, so the damage is already found on opening, and the
        // generation goes from 0 to 1 before the first record.
        garbage << std::string(8192, '\x5A');
    }
    auto store = openStore("Stream");
    EXPECT_EQ(store->generation(), 1u);
    EXPECT_EQ(setAside.size(), 1u);
    store->pushBack("incoming", storeRecord("m", "d"));
    EXPECT_EQ(store->recordsCount("incoming"), 1u);
    EXPECT_TRUE(Poco::File(file + ".corrupt-1").exists());
    EXPECT_EQ(Poco::File(file + ".corrupt-1").getSize(), 8192u);
}

} // namespace
} // namespace vault_test
