/*
 * Pins down how DataFilesHandler keeps numbered records and payloads in one directory: the file
 * names, what counts as a stored id, the failure texts and how an entry's size follows its
 * payload. The tests act through the handler and check the directory with plain file calls, or
 * plant files by hand and read them through the handler. Writing a payload updates the size of the
 * entry in memory, while reading a record takes it from the payload on disk. Several expected
 * texts contain a source position in the handler, so moving code there changes them.
 */
#include "datadirectory/DataFilesHandler.h"

#include "testsupport/Files.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::thrownText;
using tgx::DataEntry;
using tgx::DataFilesHandler;
namespace fs = std::filesystem;

namespace {

class Files : public testing::Test
{
protected:
    std::string path(const std::string& name) const { return dir.file(name); }
    DataEntry entry(std::uint64_t uuid, std::uint64_t size = 0)
    {
        DataEntry e;
        e.getProto().set_uuid(uuid);
        e.setSize(size);
        return e;
    }

    // Declared before the handler, because members are initialised in this order and the handler's
    // path comes from this directory.
    testsupport::TempDir dir;
    DataFilesHandler files{dir.path().string()};
};

TEST_F(Files, NamesAndListings)
{
    EXPECT_EQ(path("dataentry_12.proto"), files.protoPathForUuid(12));
    EXPECT_EQ(path("dataentry_0.bin"), files.binaryPathForUuid(0));
    EXPECT_EQ(path("datasequence_3.proto"), files.filePathForSequenceId(3));
    EXPECT_EQ(DataFilesHandler(dir.path().string() + "/").protoPathForUuid(1), files.protoPathForUuid(1));

    // A name counts when a decimal number stands between the prefix and .proto. Leading zeros are
    // accepted, so dataentry_06.proto is id 6, while an x, an empty number or a further suffix
    // such as .bak is passed over.
    for (const char* name :
         {"dataentry_5.proto", "dataentry_5.bin", "dataentry_06.proto", "dataentry_x.proto",
          "datasequence_2.proto", "notes.txt", "dataentry_.proto", "dataentry_7.proto.bak",
          ".some_tavutil_tmp_file_abc123", "datasequence_2.bin"}) {
        testsupport::writeFile(path(name), "");
    }
    fs::create_directories(path("dataentry_8.proto"));
    EXPECT_EQ((std::set<std::uint64_t>{5, 6, 8}), files.getSerializedUuids());
    EXPECT_EQ((std::set<std::uint64_t>{2}), files.getSerializedSeqIds());
    // The number is too large for 64 bits; it is listed as the largest value instead of being
    // dropped or throwing.
    testsupport::writeFile(path("dataentry_99999999999999999999999.proto"), "");
    EXPECT_EQ(UINT64_MAX, *files.getSerializedUuids().rbegin());
    fs::remove(path("dataentry_99999999999999999999999.proto"));
    fs::remove(path("dataentry_8.proto"));
    fs::create_directories(path("subdir"));

    // Removal takes the payload of a listed entry along, so dataentry_5.bin goes, but
    // datasequence_2.bin stays. dataentry_06.proto goes as well, although id 6 would be written
    // without the zero.
    files.removeAllSerializedUuidsAndSeqIds();
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(dir.path())) {
        left.insert(item.path().filename().string());
    }
    EXPECT_EQ(
        (std::set<std::string>{"dataentry_x.proto", "notes.txt", "dataentry_.proto", "dataentry_7.proto.bak",
                               ".some_tavutil_tmp_file_abc123", "datasequence_2.bin", "subdir"}),
        left);
    EXPECT_NE("", thrownText<std::invalid_argument>([&] { DataFilesHandler missing(path("none")); }));
    EXPECT_GT(files.storageSpace(), 0u);
    EXPECT_GT(files.freeDiskSpace(), 0u);
}

TEST_F(Files, RecordsAreWrittenWholeAndOwnerOnly)
{
    tavrino::app::DataEntryReply reply;
    reply.set_uuid(4);
    reply.set_sequence_number(2);
    reply.set_size(12345);
    files.serializeDataEntry(reply);
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(files.protoPathForUuid(4)).permissions());
    // No payload: the stored size is not believed.
    tavrino::app::DataEntryReply read = files.deserializeDataEntry(4);
    EXPECT_EQ(2u, read.sequence_number());
    EXPECT_EQ(0u, read.size());
    testsupport::writeFile(files.binaryPathForUuid(4), "abc");
    EXPECT_EQ(3u, files.deserializeDataEntry(4).size());

    tavrino::app::SeqInfoMessage sequence;
    sequence.set_sequence_number(9);
    sequence.set_name("Setup9");
    files.serializeSequence(sequence);
    EXPECT_EQ("Setup9", files.deserializeSequence(9).name());
    // Three files should exist here: the record and payload of 4 and the record of 9. Three minus
    // two is 1, so a temporary file left behind by a write would fail this.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()) - 2);

    // Each byte has its top bit set, which in protobuf's encoding means that another byte follows,
    // so the field tag never ends and parsing fails.
    testsupport::writeFile(files.filePathForSequenceId(10), "\xff\xff\xff");
    EXPECT_EQ(0u, thrownText<std::runtime_error>([&] {
                      files.deserializeSequence(10);
                  }).find("Failed assertion 'proto.ParseFromIstream(&file)' ParseFromIstream failed for "));
    EXPECT_EQ("Failed assertion 'file.good()' Could not open file " + files.filePathForSequenceId(11) +
                  " @[src/lib/datadirectory/DataFilesHandler:110]",
              thrownText<std::invalid_argument>([&] { files.deserializeSequence(11); }));
}

// A string field that is not UTF-8 fails the whole record. The failure names the file and
// protobuf's reason once; protobuf itself prints nothing, on this read or the next.
TEST_F(Files, ARecordWithAStringThatIsNotUtf8FailsOnceWithItsFileAndNothingElseIsLogged)
{
    std::vector<std::string> printed;
    // The log handler is a plain function pointer, so the lambda cannot capture; it reaches the
    // vector through this static pointer.
    static std::vector<std::string>* sink = nullptr;
    sink = &printed;
    google::protobuf::LogHandler* const before = google::protobuf::SetLogHandler(
        [](google::protobuf::LogLevel, const char*, int, const std::string& message) {
            if (sink != nullptr) {
                sink->push_back(message);
            }
        });
    // Field 18 ("name"), length 2, bytes that are no UTF-8.
    testsupport::writeFile(files.filePathForSequenceId(12), std::string("\x92\x01\x02\xff\xfe", 5));
    for (int read = 0; read < 2; ++read) {
        const std::string text = thrownText<std::runtime_error>([&] { files.deserializeSequence(12); });
        EXPECT_EQ(0u,
                  text.find("Failed assertion 'proto.ParseFromIstream(&file)' ParseFromIstream failed for " +
                            files.filePathForSequenceId(12) + ": "))
            << text;
        EXPECT_NE(std::string::npos, text.find("UTF-8")) << text;
    }
    EXPECT_TRUE(printed.empty());
    // Lines logged outside a read still reach the handler.
    GOOGLE_LOG(WARNING) << "outside";
    google::protobuf::SetLogHandler(before);
    // The static pointer outlives the local vector and must not keep pointing at it after the
    // test.
    sink = nullptr;
    EXPECT_EQ(std::vector<std::string>{"outside"}, printed);
}

TEST_F(Files, PayloadAtOffsets)
{
    DataEntry e = entry(1);
    files.writeDataEntryBinary(e, "01234567", 8, 0);
    EXPECT_EQ(8u, e.size());
    // Offset 10 lies two bytes past the current end of 8, so the gap is filled with zeros and the
    // size becomes 10 + 4 = 14.
    files.writeDataEntryBinary(e, "abcd", 4, 10);
    EXPECT_EQ(14u, e.size());
    EXPECT_EQ(std::string("01234567\0\0abcd", 14), testsupport::readFile(files.binaryPathForUuid(1)));
    // A length of 0 reads to the end; one that is too long is cut, so 100 from offset 12 gives the
    // last two bytes.
    EXPECT_EQ(std::string("01234567\0\0abcd", 14), *files.readDataEntryBinary(e, 0, 0));
    EXPECT_EQ("23", *files.readDataEntryBinary(e, 2, 2));
    EXPECT_EQ("cd", *files.readDataEntryBinary(e, 100, 12));

    // Past the end the entry holds: refused even when the file is longer.
    DataEntry shorter = entry(1, 4);
    EXPECT_EQ(
        "Failed assertion 'offset < entry.size()' The given offset = 4 must be smaller than the size of the "
        "requested data (4) @[src/lib/datadirectory/DataFilesHandler:185]",
        thrownText<std::invalid_argument>([&] { files.readDataEntryBinary(shorter, 0, 4); }));
    // More than the file holds.
    DataEntry longer = entry(1, 20);
    // Reading from 10 to the claimed end of 20 needs ten bytes, but the 14-byte file has four
    // left.
    EXPECT_NE("", thrownText<std::runtime_error>([&] { files.readDataEntryBinary(longer, 0, 10); }));

    // Writing at offset 0 starts the payload afresh, so the old 14 bytes are gone, not overlaid.
    files.writeDataEntryBinary(e, "xy", 2, 0);
    EXPECT_EQ(2u, e.size());
    EXPECT_EQ("xy", testsupport::readFile(files.binaryPathForUuid(1)));

    // A write at a non-zero offset needs an existing file. It fails here, and the entry keeps its
    // size of 5.
    DataEntry none = entry(2, 5);
    EXPECT_EQ("Failed assertion 'file.good()' Could not open file " + files.binaryPathForUuid(2) +
                  ": No such file or directory @[src/lib/datadirectory/DataFilesHandler:168]",
              thrownText<std::invalid_argument>([&] { files.writeDataEntryBinary(none, "a", 1, 3); }));
    EXPECT_EQ(5u, none.size());
    EXPECT_NE("",
              thrownText<std::invalid_argument>([&] { files.writeDataEntryBinary(none, nullptr, 1, 0); }));
}

TEST_F(Files, PayloadsAbove2GiB)
{
    // 2^31 + 4096 is 2147487744, above the largest signed 32-bit value, so a size or offset
    // narrowed to that type would show.
    const std::uint64_t big = (std::uint64_t(1) << 31) + 4096;
    const std::string payload = files.binaryPathForUuid(3);
    const int fd = ::open(payload.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(big)));
    ::close(fd);
    tavrino::app::DataEntryReply reply;
    reply.set_uuid(3);
    files.serializeDataEntry(reply);
    DataEntry e(files.deserializeDataEntry(3));
    EXPECT_EQ(big, e.size());
    files.writeDataEntryBinary(e, "tail", 4, e.size());
    EXPECT_EQ(big + 4, e.size());
    EXPECT_EQ(big + 4, fs::file_size(payload));
    EXPECT_EQ("tail", *files.readDataEntryBinary(e, 0, big));
}

TEST_F(Files, Removal)
{
    // With a payload but no record, removal throws and leaves the payload in place; with both, the
    // payload goes too.
    testsupport::writeFile(files.binaryPathForUuid(1), "payload");
    EXPECT_EQ("Failed assertion: 'fs::exists(protoFileName) && fs::remove(protoFileName)' "
              "@[src/lib/datadirectory/DataFilesHandler:230]",
              thrownText<std::runtime_error>([&] { files.removeSerializedUuid(1); }));
    EXPECT_TRUE(fs::exists(files.binaryPathForUuid(1)));
    testsupport::writeFile(files.protoPathForUuid(1), "");
    files.removeSerializedUuid(1);
    EXPECT_FALSE(fs::exists(files.binaryPathForUuid(1)));
    EXPECT_NE("", thrownText<std::runtime_error>([&] { files.removeSerializedSeqId(1); }));
}

TEST_F(Files, ListingAVanishedDirectoryThrows)
{
    // The handler is built while the directory exists, since its constructor rejects a missing
    // one. Afterwards the listing throws, while the space query answers 0.
    const std::string gone = path("gone");
    fs::create_directories(gone);
    DataFilesHandler handler(gone);
    fs::remove(gone);
    EXPECT_THROW(handler.getSerializedUuids(), fs::filesystem_error);
    EXPECT_EQ(0u, handler.storageSpace());
}

} // namespace
