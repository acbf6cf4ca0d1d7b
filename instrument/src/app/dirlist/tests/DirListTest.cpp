/*
 * Tests the listing functions on a temporary data directory, and the whole program with that
 * directory mounted at /sdcard. A test describes its sequences and entries first; write then puts
 * the entries on disk, and only after that is the directory opened. DirList calls the functions in
 * this process and captures their output. DirListProgram runs the program in a private namespace,
 * where its fixed path and fixed Redis port can be used without touching the machine's own.
 */
#include "dirlist/DirList.h"
#include "tavrinolog/TavrinoLogger.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/RedisServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <cjson/cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

int dirlistMain(int argc, char** argv);

namespace {

using testing::HasSubstr;
using Reply = tavrino::app::DataEntryReply;

class DirList : public testing::Test
{
protected:
    // Writes the record at once, whereas entry only collects. With seconds at 0 the start time
    // stays unset, which the listing shows as timestamp 0.
    void sequence(std::uint64_t number, std::int64_t seconds = 0, std::uint64_t done = 0,
                  std::uint64_t total = 0)
    {
        tavrino::app::SeqInfoMessage message;
        message.set_sequence_number(number);
        message.set_name("Seq" + std::to_string(number));
        if (seconds != 0) {
            message.mutable_start_time()->set_seconds(seconds);
        }
        message.set_scanning_done(done);
        message.set_scanning_total(total);
        files.serializeSequence(message);
    }
    // Collects the entry until write stores it. The reference stays good while further entries are
    // added, since the nodes of a std::map do not move, so a test can go on to fill in the
    // settings.
    Reply& entry(std::uint64_t uuid, std::uint64_t sequenceNumber, Reply::DataType type,
                 std::uint64_t size = 0, std::uint64_t timestamp = 0)
    {
        Reply& message = entries[uuid];
        message.set_uuid(uuid);
        message.set_sequence_number(sequenceNumber);
        message.set_type(type);
        message.set_size(size);
        message.set_timestamp(timestamp);
        return message;
    }
    void write()
    {
        // The directory takes an entry's size from its binary file.
        for (auto const& [uuid, message] : entries) {
            files.serializeDataEntry(message);
            testsupport::writeFile(files.binaryPathForUuid(uuid), std::string(message.size(), 'd'));
        }
    }
    // What the call printed on standard output, with the directory opened on the written files.
    std::string printed(const std::function<void(tgx::DataDirectory&)>& call)
    {
        // Entries reach the disk here, so a test must add them before this call; the directory
        // opened below then finds them.
        write();
        // Only here: its threads would run beside a forked child's (which must start from one thread).
        tgx::TavrinoLogger logger("dirlisttest");
        tgx::DataDirectory directory(path, logger, true);
        // Capturing starts once the directory is open, so the text holds what the call prints and
        // nothing from the setup.
        testing::internal::CaptureStdout();
        call(directory);
        return testing::internal::GetCapturedStdout();
    }

    testsupport::TempDir dir;
    // Built from dir, as files is built from path: the order of these members must stay.
    std::string path = dir.path().string();
    tgx::DataFilesHandler files{path};
    std::map<std::uint64_t, Reply> entries;
};

// With no sequence the loop prints nothing, but both brackets keep their own lines.
TEST_F(DirList, EmptyDirectoryPrintsFourLines)
{
    EXPECT_EQ(printed(tgx::dirlist::printSequences), "{\n  \"sequences\": [\n  ]\n}\n");
}

// Takes one entry through each form of the output: scans with "compressed" true and false, types
// with a name, one shown by its number and one invalid. Only entries with scan settings get the
// "compressed" member.
TEST_F(DirList, EveryKindOfEntryPrintsAsThePartShows)
{
    sequence(3, 1700000000, 40, 50);
    entry(10, 3, Reply::SCAN, 1234, 99).mutable_scan_settings()->mutable_extended()->set_compressed(true);
    entry(11, 3, Reply::SCAN, 20, 98).mutable_scan_settings(); // scan settings without extended properties
    entry(12, 3, Reply::IMAGE, 30, 97).mutable_image_settings();
    entry(13, 3, Reply::INERTIAL, 40, 96);
    entry(14, 3, Reply::POSITION, 50, 95).mutable_position_data();
    // Read back from the files, this value is listed as "invalid", while POSITION above falls to
    // the default branch and shows its number 4.
    entry(15, 3, static_cast<Reply::DataType>(9), 60, 94);
    const char* expected = R"json({
  "sequences": [
    {
      "sequence": {
        "id": 3,
        "timestamp": 1700000000,
        "scanning_done": 40,
        "scanning_total": 50,
        "entries": [
          {
            "uuid": 10,
            "type": "scan",
            "size": 1234,
            "timestamp": 99,
            "compressed": true
          },
          {
            "uuid": 11,
            "type": "scan",
            "size": 20,
            "timestamp": 98,
            "compressed": false
          },
          {
            "uuid": 12,
            "type": "image",
            "size": 30,
            "timestamp": 97
          },
          {
            "uuid": 13,
            "type": "inertial",
            "size": 40,
            "timestamp": 96
          },
          {
            "uuid": 14,
            "type": "unknown(4)",
            "size": 50,
            "timestamp": 95
          },
          {
            "uuid": 15,
            "type": "invalid",
            "size": 60,
            "timestamp": 94
          }
        ]
      }
    }
  ]
}
)json";
    EXPECT_EQ(printed(tgx::dirlist::printSequences), expected);
}

TEST_F(DirList, SequencesPrintNewestFirstAsOneJsonDocument)
{
    // The uuids become 10, 20 and 50, one entry for each sequence.
    for (std::uint64_t number : {1, 2, 5}) {
        sequence(number);
        entry(number * 10, number, Reply::SCAN);
    }
    const std::string text = printed(tgx::dirlist::printSequences);
    // A real parser shows that commas and brackets fit together; the unique_ptr frees the document
    // even when an assertion leaves the test early.
    std::unique_ptr<cJSON, void (*)(cJSON*)> document(cJSON_Parse(text.c_str()), cJSON_Delete);
    ASSERT_NE(document, nullptr) << text;
    cJSON* sequences = cJSON_GetObjectItem(document.get(), "sequences");
    ASSERT_EQ(cJSON_GetArraySize(sequences), 3);
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        cJSON* sequence = cJSON_GetObjectItem(cJSON_GetArrayItem(sequences, i), "sequence");
        order.push_back(cJSON_GetObjectItem(sequence, "id")->valueint);
    }
    EXPECT_EQ(order, (std::vector<int>{5, 2, 1}));
    // Between two objects the comma follows the closing brace directly; after the last one, tested
    // next, there is none.
    EXPECT_THAT(text, HasSubstr("      }\n    },\n    {\n      \"sequence\": {\n        \"id\": 2,"));
    EXPECT_THAT(text, HasSubstr("      }\n    }\n  ]\n}\n"));
}

TEST_F(DirList, UuidListingPrintsKnownSequencesAndAnswersOneForAnUnknown)
{
    sequence(3);
    entry(11, 3, Reply::IMAGE);
    // Added after uuid 11 but expected before it: the uuids of a sequence come out in ascending
    // order.
    entry(10, 3, Reply::SCAN);
    sequence(4);
    entry(12, 4, Reply::SCAN);
    int code = -1;
    // Sequence 7 does not exist: the listing must go on to 3 and still answer 1.
    std::vector<const char*> args = {"dirlist", "7", "3"};
    EXPECT_EQ(printed([&](tgx::DataDirectory& d) {
                  code = tgx::dirlist::printUuidsOfSequences(3, args.data(), d);
              }),
              "10\n11\n");
    EXPECT_EQ(code, 1);
    // Sequences follow the order of the arguments, not their numbers, so uuid 12 of sequence 4
    // comes before 10 and 11 of sequence 3.
    args = {"dirlist", "4", "3"};
    EXPECT_EQ(printed([&](tgx::DataDirectory& d) {
                  code = tgx::dirlist::printUuidsOfSequences(3, args.data(), d);
              }),
              "12\n10\n11\n");
    EXPECT_EQ(code, 0);
}

// The program on a directory bound over "/sdcard", in a network namespace of its own with its own
// redis-server on 127.0.0.1:6379 for the logger.
class DirListProgram : public DirList
{
protected:
    // Writes the files first, as the body then sees them under /sdcard. The body answers an empty
    // text for success or a description of what went wrong, which the tests read from
    // outcome.failure.
    testsupport::ChildOutcome inNamespace(const std::function<std::string()>& body)
    {
        write();
        return testsupport::runInPrivateMountAndNetworkNamespace({{path, "/sdcard"}}, body);
    }
};

TEST_F(DirListProgram, ListsTheCardAndLogsToRedisOnTheLoopbackPort)
{
    sequence(3, 0, 8, 8);
    entry(10, 3, Reply::SCAN, 8).mutable_scan_settings();
    auto outcome = inNamespace([]() -> std::string {
        // Must be up before the program starts, because the program ends with 1 when the logger
        // finds no server.
        testsupport::RedisServer redis(testsupport::RedisServer::FixedPort{6379});
        auto listing = testsupport::runProgramMain(dirlistMain, {"dirlist"});
        if (listing.code != 0)
            return "listing exit code " + std::to_string(listing.code) + ": " + listing.err;
        for (const char* part :
             {"\"id\": 3,", "\"scanning_done\": 8,", "\"uuid\": 10,", "\"compressed\": false"})
            if (listing.out.find(part) == std::string::npos)
                return std::string("listing without ") + part + ": " + listing.out;
        // DIRLIST_DEVSIM is a string literal, so the argument " 3" is joined to it at compile
        // time.
        auto uuids = testsupport::runCommand(DIRLIST_DEVSIM " 3");
        if (uuids.code != 0 || uuids.out != "10\n")
            return "devsim uuid listing: " + std::to_string(uuids.code) + " " + uuids.out + uuids.err;
        testsupport::RedisClient client(redis.socketPath());
        // The log record may arrive with a delay, so the list length is polled instead of read
        // once.
        if (!testsupport::waitUntil([&] { return client.text("LLEN LOG:ENTRIES") != "0"; }))
            return "no log record in LOG:ENTRIES";
        return std::string();
    });
    // Where the namespace cannot be set up, the test is skipped instead of failing.
    if (!outcome.ran)
        GTEST_SKIP() << outcome.skipReason;
    EXPECT_EQ(outcome.failure, "");
}

TEST_F(DirListProgram, WithoutRedisOrWithABadArgumentItEndsWithOne)
{
    sequence(3);
    entry(10, 3, Reply::SCAN);
    auto outcome = inNamespace([]() -> std::string {
        // Runs before the server below is started, so the connection is refused and no listing may
        // appear.
        auto run = testsupport::runProgramMain(dirlistMain, {"dirlist"});
        if (run.code != 1 || run.out != "" || run.err.find("Connection refused") == std::string::npos)
            return "without redis: " + std::to_string(run.code) + " [" + run.out + "] [" + run.err + "]";
        testsupport::RedisServer redis(testsupport::RedisServer::FixedPort{6379});
        // The bad argument comes second: uuid 10 of sequence 3 is already printed when "x" ends
        // the program.
        run = testsupport::runProgramMain(dirlistMain, {"dirlist", "3", "x"});
        if (run.code != 1 || run.out != "10\n" ||
            run.err.find("is not a sequence number") == std::string::npos)
            return "bad argument: " + std::to_string(run.code) + " [" + run.out + "] [" + run.err + "]";
        return std::string();
    });
    if (!outcome.ran)
        GTEST_SKIP() << outcome.skipReason;
    EXPECT_EQ(outcome.failure, "");
}

// A sequence record with one damaged byte: the listing leaves it out, and every file stays on the card.
TEST_F(DirListProgram, ADamagedSequenceRecordKeepsEveryFile)
{
    sequence(7, 1700000000, 16, 16);
    for (std::uint64_t uuid = 1; uuid <= 16; ++uuid) {
        entry(uuid, 7, Reply::SCAN, 4096).mutable_scan_settings();
    }
    const std::string record = files.filePathForSequenceId(7);
    std::string damaged = testsupport::readFile(record);
    damaged[0] = '\x0f'; // field 1 with a wire type that does not exist
    testsupport::writeFile(record, damaged);
    auto outcome = inNamespace([]() -> std::string {
        testsupport::RedisServer redis(testsupport::RedisServer::FixedPort{6379});
        auto listing = testsupport::runProgramMain(dirlistMain, {"dirlist"});
        // The program must still end with 0; the unreadable record just has no object in the
        // listing.
        if (listing.code != 0 || listing.out.find("\"id\": 7") != std::string::npos)
            return "listing " + std::to_string(listing.code) + ": " + listing.out + listing.err;
        return std::string();
    });
    if (!outcome.ran)
        GTEST_SKIP() << outcome.skipReason;
    EXPECT_EQ(outcome.failure, "");
    std::size_t stored = 0;
    for (const auto& item : std::filesystem::directory_iterator(path)) {
        stored += item.is_regular_file() ? 1 : 0;
    }
    // Each of the 16 entries has two files, its message and its binary data, and the sequence has
    // one record: 2 * 16 + 1 = 33.
    EXPECT_EQ(stored, 33u);
    // The damaged record itself must also stay byte for byte, neither rewritten nor emptied.
    EXPECT_EQ(testsupport::readFile(record), damaged);
    for (std::uint64_t uuid = 1; uuid <= 16; ++uuid) {
        EXPECT_EQ(std::filesystem::file_size(files.binaryPathForUuid(uuid)), 4096u) << uuid;
    }
}

} // namespace
