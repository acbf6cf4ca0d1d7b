/*
 * Checks that a finished sequence whose two stored scan counters disagree gets both set to the
 * unpacked size of its scan data, and that other or damaged sequences stay as stored. The fixture
 * writes sequence records, entry records and their binaries into a temporary directory. A test
 * then runs the repair on it, directly through repairScanSizes or as the whole program with the
 * directory bound over /sdcard, and reads the counters back from the stored record. The helpers
 * chunk and packedChunk build the scan bytes.
 */
#include "sizemend/SizeMend.h"
#include "datadirectory/DataDirectory.h"
#include "edm/NimbraCodec.h"
#include "sizemend/ScanSize.h"
#include "tavrinolog/TavrinoLogger.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

int sizemendMain(int argc, char** argv);

namespace {

using testing::HasSubstr;
using testing::Not;
using tgx::EDM::ChunkDataNimbra;
using Info = tavrino::app::SeqInfoMessage;
using Reply = tavrino::app::DataEntryReply;

// Byte 1 holds the header length and bytes 4 to 7 the payload length, lowest byte first. A
// headerLength under 8 is stated as given, yet 8 header bytes are still written. With the default,
// 92 payload bytes give a chunk of 100.
std::string chunk(char type, const std::string& payload, std::uint8_t headerLength = 8)
{
    std::string header(headerLength < 8 ? 8 : headerLength, '\0');
    header[0] = type;
    header[1] = static_cast<char>(headerLength);
    header[2] = header[3] = 1;
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<char>(payload.size() >> (8 * i));
    return header.substr(0, headerLength < 8 ? 8 : headerLength) + payload;
}

// A packed chunk of n alternating records and its unpacked size.
std::pair<std::string, std::uint64_t> packedChunk(unsigned n)
{
    std::vector<ChunkDataNimbra> records;
    for (unsigned i = 0; i < n; ++i)
        records.push_back(ChunkDataNimbra::measurement(37 * (i + 1), 1, i & 1, 2000 + i, 5000 + 3 * i, 0));
    std::string packed(n * 6, '\0');
    packed.resize(tgx::EDM::Compress(records.data(), n * 6, reinterpret_cast<std::uint8_t*>(packed.data())));
    // The unpacked size includes the header: 500 records give 8 + 6 * 500 = 3008.
    return {chunk(9, packed), 8 + 6 * n};
}

class SizeMend : public testing::Test
{
protected:
    void sequence(std::uint64_t number, Info::SequenceState state, std::uint64_t done, std::uint64_t total)
    {
        Info message;
        message.set_sequence_number(number);
        message.set_name("Seq" + std::to_string(number));
        message.set_state(state);
        message.set_scanning_done(done);
        message.set_scanning_total(total);
        files.serializeSequence(message);
    }
    void entry(std::uint64_t uuid, std::uint64_t sequenceNumber, Reply::DataType type,
               const std::string& payload)
    {
        Reply message;
        message.set_uuid(uuid);
        message.set_sequence_number(sequenceNumber);
        message.set_type(type);
        message.set_size(payload.size());
        files.serializeDataEntry(message);
        testsupport::writeFile(files.binaryPathForUuid(uuid), payload);
    }
    std::pair<std::uint64_t, std::uint64_t> counters(std::uint64_t number)
    {
        Info stored = files.deserializeSequence(number);
        return {stored.scanning_done(), stored.scanning_total()};
    }
    // What the repair reported on its error stream.
    std::string repair()
    {
        // Only here: its threads would run beside a forked child's (which must start from one thread).
        tgx::TavrinoLogger logger("sizemendtest");
        tgx::DataDirectory directory(path, logger, true);
        std::ostringstream err;
        tgx::sizemend::repairScanSizes(directory, err);
        return err.str();
    }

    // The order matters: path is taken from dir and files from path, and members are initialised
    // in the order of their declaration.
    testsupport::TempDir dir;
    std::string path = dir.path().string();
    tgx::DataFilesHandler files{path};
};

TEST_F(SizeMend, OnlyTheTotalWrongIsSetWithoutAFoundLine)
{
    // The chunk below has 8 + 92 = 100 bytes, which equals the done counter, so just the total of
    // 120 is off.
    sequence(1, Info::FINISHED, 100, 120);
    entry(1, 1, Reply::SCAN, chunk(1, std::string(92, 'x')));
    const std::string err = repair();
    EXPECT_THAT(err, HasSubstr("Checking sequence 1\n"));
    EXPECT_THAT(err, Not(HasSubstr("Found")));
    EXPECT_EQ(counters(1), std::make_pair(std::uint64_t(100), std::uint64_t(100)));
}

TEST_F(SizeMend, SkewedSequenceIsReportedAndCorrectedCountingPackedChunksUnpacked)
{
    auto [packed, unpacked] = packedChunk(500);
    // If packing saved nothing, a repair that counted packed bytes could pass as one that counts
    // unpacked ones.
    ASSERT_LT(packed.size(), unpacked);
    const std::string plain = chunk(3, std::string(24, 'r'));
    sequence(4, Info::FINISHED, 80, 90);
    entry(5, 4, Reply::IMAGE, "image bytes");
    // The packed chunk counts 3008, the plain one 8 + 24 = 32 and the empty packed one just its
    // header of 8, which makes 3048.
    entry(6, 4, Reply::SCAN, packed + plain + chunk(9, ""));
    entry(7, 4, Reply::SCAN, chunk(1, std::string(1000, 'y'))); // a later scan entry is not looked at
    const std::uint64_t expected = unpacked + plain.size() + 8;
    EXPECT_THAT(repair(), HasSubstr("Found erroneous sequence 4. Correcting scan data size from 80 to " +
                                    std::to_string(expected) + "\n"));
    EXPECT_EQ(counters(4), std::make_pair(expected, expected));
}

TEST_F(SizeMend, SequenceWithoutScanEntryGetsZero)
{
    sequence(2, Info::FINISHED, 5, 7);
    entry(1, 2, Reply::IMAGE, "image bytes");
    EXPECT_THAT(repair(), HasSubstr("Found erroneous sequence 2. Correcting scan data size from 5 to 0\n"));
    EXPECT_EQ(counters(2), std::make_pair(std::uint64_t(0), std::uint64_t(0)));
}

TEST_F(SizeMend, UnfinishedAndAgreeingSequencesAreNeverRead)
{
    sequence(1, Info::ACQUIRING_SCANNING, 1, 2);
    sequence(2, Info::FINISHED, 3, 3);
    // Taken as a chunk, this text would state a header of 111 bytes (the letter o) in an entry of
    // 11, so reading it could not end in a valid size.
    entry(1, 1, Reply::SCAN, "not a chunk");
    entry(2, 2, Reply::SCAN, "not a chunk");
    const std::string before1 = testsupport::readFile(path + "/datasequence_1.proto");
    EXPECT_THAT(repair(), Not(HasSubstr("Checking")));
    EXPECT_EQ(counters(1), std::make_pair(std::uint64_t(1), std::uint64_t(2)));
    EXPECT_EQ(counters(2), std::make_pair(std::uint64_t(3), std::uint64_t(3)));
    EXPECT_EQ(testsupport::readFile(path + "/datasequence_1.proto"), before1);
}

TEST_F(SizeMend, BrokenChunksAreReportedAndLeaveTheirSequenceAsStored)
{
    auto [packed, unpacked] = packedChunk(50);
    std::string truncated = packed.substr(0, packed.size() - 1);
    // Rewriting the lowest length byte is enough as long as dropping one byte does not take the
    // payload length below a multiple of 256; the three upper bytes stay as packedChunk wrote
    // them.
    truncated[4] = static_cast<char>(truncated.size() - 8); // the header agrees with the short payload
    struct Case
    {
        const char* what;
        std::string payload;
        const char* text;
    };
    // The second payload is a sound chunk of 12 bytes followed by 3 stray ones, too few for a
    // header. The third has both lengths 0, so a walk that accepted it would not move forward.
    const std::vector<Case> cases = {
        {"packed code past the end", truncated, "packed code runs past the end of the payload"},
        {"short header at the end", chunk(1, "abcd") + "\x01\x08\x01", "chunk header shorter than 8 bytes"},
        {"header length 0", std::string(8, '\0') + "rest", "chunk header length of 0"},
    };
    std::uint64_t number = 1;
    for (const Case& c : cases) {
        sequence(number, Info::FINISHED, 11, 12);
        entry(number, number, Reply::SCAN, c.payload);
        ++number;
    }
    sequence(number, Info::FINISHED, 1, 2);
    // A sound chunk of 8 + 2 = 10 bytes: the three broken sequences must not keep this one from
    // being repaired.
    entry(number, number, Reply::SCAN, chunk(1, "ok"));
    const std::string err = repair();
    for (std::uint64_t n = 1; n < number; ++n) {
        SCOPED_TRACE(cases[n - 1].what);
        EXPECT_THAT(err, HasSubstr("Checking sequence " + std::to_string(n) + "\nException occurred: "));
        EXPECT_THAT(err, HasSubstr(cases[n - 1].text));
        EXPECT_EQ(counters(n), std::make_pair(std::uint64_t(11), std::uint64_t(12)));
    }
    EXPECT_EQ(counters(number), std::make_pair(std::uint64_t(10), std::uint64_t(10)));
}

TEST(ScanSize, WalksChunksByTheirHeaderLengthAndStopsAtTheEntrySize)
{
    // The sizes are 10 + 5, 8 + 0 and 8 + 3, together 34. The 10-byte header shows that the stated
    // header length is followed instead of a fixed 8, and the negative type that such a chunk
    // counts at its stored size.
    const std::string file = chunk(1, "12345", 10) + chunk(2, "", 8) + chunk(-3, "abc");
    // The reader does not know the entry size. When 9 is passed below it could still serve all 34
    // bytes, so the refusal has to come from the walk itself.
    auto read = [&file](std::uint64_t offset, std::uint32_t count) { return file.substr(offset, count); };
    EXPECT_EQ(tgx::sizemend::unpackedScanSize(file.size(), read), file.size());
    EXPECT_EQ(tgx::sizemend::unpackedScanSize(0, read), 0u);
    // An entry shorter than its chunk: the chunk's stated length is not counted, it is refused.
    EXPECT_THROW(tgx::sizemend::unpackedScanSize(9, read), std::runtime_error);
}

// The program itself on a directory bound over "/sdcard", in process and as the devsim child.
TEST_F(SizeMend, ProgramRepairsTheCardAndEndsWithZero)
{
    // The scan chunk has 9 bytes, so this time the total is right and done is wrong, which is the
    // case that brings a Found line.
    sequence(3, Info::FINISHED, 0, 9);
    entry(1, 3, Reply::SCAN, chunk(1, "x"));
    for (bool child : {false, true}) {
        SCOPED_TRACE(child ? "devsim child" : "in process");
        // An empty string from the lambda means success; other text arrives in outcome.failure.
        // The bound directory is the fixture's own, so the repair made under /sdcard is visible to
        // counters afterwards.
        auto outcome = testsupport::runInPrivateMountNamespace({{path, "/sdcard"}}, [child]() -> std::string {
            // The child's messages are on its standard error: both streams come back as one.
            auto run = child ? testsupport::runCommand(SIZEMEND_DEVSIM " 2>&1")
                             : testsupport::runProgramMain(sizemendMain, {"sizemend"});
            const std::string messages = child ? run.out : run.err;
            if (run.code != 0)
                return "exit code " + std::to_string(run.code) + ": " + messages;
            if (messages.find("Scanning sequences for erroneous scan data size...\n") == std::string::npos ||
                messages.find(
                    "Checking sequence 3\nFound erroneous sequence 3. Correcting scan data size from 0 to "
                    "9\n") == std::string::npos)
                return "messages missing: " + messages;
            return std::string();
        });
        if (!outcome.ran)
            GTEST_SKIP() << outcome.skipReason;
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(counters(3), std::make_pair(std::uint64_t(9), std::uint64_t(9)));
        // The first round has repaired the sequence. Without putting the counters back, the child
        // would find 9 and 9 and have nothing to report.
        sequence(3, Info::FINISHED, 0, 9);
    }
}

// Every file below root with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root)
{
    // The keys are paths relative to root, so comparing two maps shows added, removed and changed
    // files alike. Directories are not recorded.
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root))
        if (item.is_regular_file())
            files[item.path().lexically_relative(root).string()] = testsupport::readFile(item.path());
    return files;
}

// A damaged card or no card: the program reports it, and no file of the card changes.
TEST_F(SizeMend, ProgramLeavesADamagedOrMissingCardAsItIs)
{
    // 18 bytes whose one chunk states 4294967280 payload bytes.
    std::string pastTheEnd = chunk(1, "0123456789");
    // The length bytes end up as f0 ff ff ff, lowest first. With the header that makes 4294967288,
    // which stays below 2^32 and so exceeds the 18 bytes even in 32-bit arithmetic.
    pastTheEnd[4] = pastTheEnd[5] = pastTheEnd[6] = pastTheEnd[7] = '\xff';
    pastTheEnd[4] = '\xf0';
    // A correct chunk of 100 bytes with one byte of its payload length flipped: it states 65372 bytes.
    std::string flipped = chunk(1, std::string(92, 'x'));
    flipped[5] = static_cast<char>(~flipped[5]);
    struct Case
    {
        const char* what;
        std::string scan;
        std::uint64_t done, total;
        bool card;
        int code;
        const char* text;
    };
    // A broken scan is reported for its sequence and the program still ends with 0, while a card
    // that cannot be opened ends it with 1. The last case has a sound chunk, so its counters of 0
    // and 9 would change if the program reached them.
    const std::vector<Case> cases = {
        {"payload past the end of the file", pastTheEnd, 1, 2, true, 0,
         "Checking sequence 1\nException occurred: Failed assertion 'offset + headerLength + payloadLength "
         "<= "
         "entrySize' chunk runs past the end of the file"},
        {"flipped length byte", flipped, 100, 120, true, 0,
         "Checking sequence 1\nException occurred: Failed assertion 'offset + headerLength + payloadLength "
         "<= "
         "entrySize' chunk runs past the end of the file"},
        {"missing /sdcard", chunk(1, "x"), 0, 9, false, 1,
         "Exception occurred: The data directory /sdcard/ cannot be opened\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Skipping leaves the whole test, but this case comes last, so the damaged cards have been
        // checked by then.
        if (!c.card && std::filesystem::exists("/sdcard"))
            GTEST_SKIP() << "this host has its own /sdcard; it cannot be made missing here";
        sequence(1, Info::FINISHED, c.done, c.total);
        entry(1, 1, Reply::SCAN, c.scan);
        const auto before = snapshot(path);
        auto outcome = testsupport::runInPrivateMountNamespace({{path, "/sdcard"}}, [&c]() -> std::string {
            // /sdcard was made for this namespace in a private root: without the bind it can go.
            if (!c.card && (::umount2("/sdcard", MNT_DETACH) != 0 || ::rmdir("/sdcard") != 0))
                return "cannot remove /sdcard: " + std::string(std::strerror(errno));
            auto run = testsupport::runProgramMain(sizemendMain, {"sizemend"});
            if (run.code != c.code)
                return "exit code " + std::to_string(run.code) + ": " + run.err;
            if (run.err.find(c.text) == std::string::npos)
                return "message missing: " + run.err;
            // Trying to open a missing card must not create the directory as a side effect.
            if (!c.card && std::filesystem::exists("/sdcard"))
                return "/sdcard was made";
            return std::string();
        });
        if (!outcome.ran)
            GTEST_SKIP() << outcome.skipReason;
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(snapshot(path), before);
        EXPECT_EQ(counters(1), std::make_pair(c.done, c.total));
    }
}

} // namespace
