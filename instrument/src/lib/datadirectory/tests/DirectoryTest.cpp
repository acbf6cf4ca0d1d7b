/*
 * Tests a data directory against real files in a temporary folder: what the opening scan loads,
 * deletes or leaves, how uuids and sequence numbers are given out, and how links, foreign owners,
 * killed writers and a full disk are handled. A typical test stores records through
 * DataFilesHandler, opens a DataDirectory on the same path, then compares its answers, the log
 * output and the file names left on disk. The fixture without a logger serves the tests that run a
 * child process, where the logger has to be started inside the child.
 */
#include "datadirectory/DataDirectory.h"
#include "tavrinolog/TavrinoLogger.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

using namespace tgx;
using testsupport::thrownText;
namespace fs = std::filesystem;

namespace {

// The names in a folder.
std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> result;
    for (const auto& item : fs::directory_iterator(folder)) {
        result.insert(item.path().filename().string());
    }
    return result;
}

// A sequence record, named "Seq<number>" unless a name is given.
void storeSequence(DataFilesHandler& files, std::uint64_t number, bool persistent = true,
                   const std::string& name = "")
{
    tavrino::app::SeqInfoMessage message;
    message.set_sequence_number(number);
    message.set_do_not_persist(!persistent);
    message.set_name(name.empty() ? "Seq" + std::to_string(number) : name);
    files.serializeSequence(message);
}

// An entry record, and its payload when there is one.
void storeEntry(DataFilesHandler& files, std::uint64_t uuid, std::uint64_t sequenceNumber,
                const std::string& payload = "")
{
    tavrino::app::DataEntryReply message;
    message.set_uuid(uuid);
    message.set_sequence_number(sequenceNumber);
    files.serializeDataEntry(message);
    if (!payload.empty()) {
        testsupport::writeFile(files.binaryPathForUuid(uuid), payload);
    }
}

// The files of a data directory, without a logger: a test that forks needs a process without threads.
class DirectoryFiles : public testing::Test
{
protected:
    void sequence(std::uint64_t number, bool persistent = true, const std::string& name = "")
    {
        storeSequence(files, number, persistent, name);
    }
    void entry(std::uint64_t uuid, std::uint64_t sequenceNumber, const std::string& payload = "")
    {
        storeEntry(files, uuid, sequenceNumber, payload);
    }
    std::set<std::string> names() { return namesIn(path); }

    // Declared before path and files because both are built from it, and members are initialised
    // in the order of their declaration.
    testsupport::TempDir dir;
    std::string path = dir.path().string();
    DataFilesHandler files{path};
};

class Directory : public DirectoryFiles
{
protected:
    // What the logger printed while the call ran, once its queue was written.
    std::string logged(const std::function<void()>& call)
    {
        testing::internal::CaptureStdout();
        call();
        // Queued messages have to be written before the capture ends, or they would be missing
        // from the returned text.
        logger.processPendingMessages();
        return testing::internal::GetCapturedStdout();
    }

    TavrinoLogger logger{"dirtest"};
};

// A child forked while threads run may start none itself (its logger does): the parent's logger
// lives only while it checks a round.
using KilledRewrite = DirectoryFiles;
using FullDisk = DirectoryFiles;

TEST_F(Directory, TheScanDeletesNonPersistentSequencesAndTheirEntries)
{
    sequence(1);
    sequence(2, false);
    entry(1, 1);
    entry(2, 2);
    DataDirectory directory(path, logger, true);
    EXPECT_EQ((std::set<std::uint64_t>{1}), directory.getSequenceNumbers(0));
    EXPECT_EQ(1u, directory.size());
    // Entry 2 was deleted by the scan, yet its uuid still counts as used, so the entry added below
    // gets 3 and not 2.
    EXPECT_EQ(2u, directory.getLastUuid());
    EXPECT_EQ((std::set<std::string>{"datasequence_1.proto", "dataentry_1.proto"}), names());
    DataEntry added;
    added.getProto().set_sequence_number(1);
    EXPECT_EQ(3u, directory.addEntry(added));
    // addEntry also writes the new uuid into the caller's entry.
    EXPECT_EQ(3u, added.getProto().uuid());
}

TEST_F(Directory, TheScanRepairsWhatIsBroken)
{
    sequence(1);
    sequence(2, false);
    sequence(3);           // no entries: removed
    entry(1, 1, "12345");  // kept
    entry(2, 2, "np");     // of a non-persistent sequence: removed
    entry(4, 9, "orphan"); // unknown sequence: removed
    testsupport::writeFile(files.protoPathForUuid(5), "\xff\xff\xff"); // unreadable: left, not loaded
    // The empty file parses to a message of default values, so this record is refused for its
    // number and not for a parse error.
    testsupport::writeFile(files.filePathForSequenceId(6), "");        // sequence number 0: left
    testsupport::writeFile(path + "/.some_tavutil_tmp_file_AbCdEf", "crash");

    std::unique_ptr<DataDirectory> directory;
    const std::string out = logged([&] { directory = std::make_unique<DataDirectory>(path, logger, true); });
    EXPECT_EQ((std::set<std::uint64_t>{1}), directory->getSequenceNumbers(0));
    ASSERT_EQ(1u, directory->size());
    EXPECT_EQ(5u, directory->getEntryForUuid(1).size());
    // The highest uuid comes from the unreadable record 5, which is not loaded but still blocks
    // its number.
    EXPECT_EQ(5u, directory->getLastUuid());
    // Entry 4 is gone from the disk, although its log text says ignored. The two ill-formed
    // records and the temporary file stay.
    EXPECT_EQ(
        (std::set<std::string>{"datasequence_1.proto", "dataentry_1.proto", "dataentry_1.bin",
                               "dataentry_5.proto", "datasequence_6.proto", ".some_tavutil_tmp_file_AbCdEf"}),
        names());
    for (const char* text :
         {"No persistent sequence 2, deleting ...",
          "Entry 2 had not persistent sequence id 2, delete entry ...",
          "Entry 4 has invalid sequence id 9, ignored ...", "Removing empty sequence 3 ...",
          "Ill-formed entry 5, ignored ...", "Ill-formed sequence 6, ignored ...",
          "Finished initializing the data directory"}) {
        EXPECT_NE(std::string::npos, out.find(text)) << text;
    }
    EXPECT_NE(std::string::npos, out.find("\"THR\":\"InitDataDir\""));
}

TEST_F(Directory, UuidsSkipWhatIsStored)
{
    sequence(1);
    entry(1, 1);
    entry(2, 1);
    DataDirectory directory(path, logger, true);
    // The reset sends the search back to the start; 1 and 2 are stored, so the next free uuid is
    // 3.
    directory.resetUuidCounter();
    DataEntry added;
    added.getProto().set_sequence_number(1);
    EXPECT_EQ(3u, directory.addEntry(added));

    // With the last uuid at the largest 64-bit value, the next one wraps to 0, which addEntry
    // refuses.
    directory.setLastUuidToHighest({UINT64_MAX});
    EXPECT_EQ(
        "Failed assertion 'not (newUuid == 0)' Exceeded uuids for data entries. Must reset uuid counter "
        "@[src/lib/datadirectory/DataDirectory:346]",
        thrownText<std::runtime_error>([&] { directory.addEntry(added); }));
    // The failed call left the entry with the uuid from its first, successful addition.
    EXPECT_EQ(3u, added.getProto().uuid());
    // The uuid counter is still exhausted here, but the text is about the sequence: addEntry
    // checks the sequence number before it looks for a uuid.
    DataEntry orphan;
    orphan.getProto().set_sequence_number(77);
    EXPECT_EQ("Failed assertion 'checkSequenceId(entry.seqNr())' invalid seq id(77) ! "
              "@[src/lib/datadirectory/DataDirectory:342]",
              thrownText<std::invalid_argument>([&] { directory.addEntry(orphan); }));
}

TEST_F(Directory, AfterAResetWithoutEntryOneTheNextUuidIsOne)
{
    sequence(1);
    entry(2, 1);
    DataDirectory directory(path, logger, true);
    EXPECT_EQ(2u, directory.getLastUuid());
    directory.resetUuidCounter();
    DataEntry added;
    added.getProto().set_sequence_number(1);
    // The search fills the gap at 1 first, then steps over the stored 2 and gives 3.
    EXPECT_EQ(1u, directory.addEntry(added));
    EXPECT_EQ(3u, directory.addEntry(added));
}

TEST_F(Directory, PayloadAndQueries)
{
    DataDirectory directory(path, logger, true);
    EXPECT_EQ(0u, directory.getMaxSequenceNumber());
    DataSequence& created = directory.createSequence();
    const std::uint64_t number = created.seqNr();
    // createSequence writes the record at once, without a separate call to writeSequence.
    EXPECT_TRUE(fs::exists(files.filePathForSequenceId(number)));
    // created refers to the sequence held by the directory. The changed state is read back from
    // disk after writeSequence has stored it.
    created.getProto().set_state(tavrino::app::SeqInfoMessage::FINISHED);
    EXPECT_TRUE(directory.writeSequence(created));
    EXPECT_EQ(tavrino::app::SeqInfoMessage::FINISHED, files.deserializeSequence(number).state());

    DataEntry entry;
    entry.setSeq(created);
    entry.setType(DataEntry::SCAN);
    const std::uint64_t uuid = directory.addEntry(entry);
    EXPECT_TRUE(directory.appendDataForUuid(uuid, std::vector<char>(8, 'a')));
    EXPECT_TRUE(directory.appendDataForUuid(uuid, std::vector<char>(100, 'b')));
    EXPECT_EQ(108u, directory.getEntryForUuid(uuid).size());
    EXPECT_EQ(108u, directory.dataSize());
    // Arguments are the count, then the offset. The 8 bytes of a fill offsets 0 to 7, so two bytes
    // from offset 7 are the last a and the first b.
    EXPECT_EQ("ab", *directory.getDataForUuid(uuid, 2, 7));
    // Writing at offset 0 replaces the payload instead of patching its start: the size falls from
    // 108 to 3.
    EXPECT_TRUE(directory.addDataForUuid(uuid, std::vector<char>(3, 'c'), 0));
    EXPECT_EQ(3u, directory.getEntryForUuid(uuid).size());

    // An unknown uuid does not throw out of appendDataForUuid; the exception is caught, logged
    // with the method's name and turned into false.
    std::string out = logged([&] { EXPECT_FALSE(directory.appendDataForUuid(999, "x", 1)); });
    EXPECT_NE(std::string::npos,
              out.find("\"F\":\"appendDataForUuid\", \"M\":\"Got exception: Failed assertion "
                       "'not (it == m_entries.end())' There is no data entry for the given uuid "
                       "= 999"));
    EXPECT_EQ(1u, directory.getEntriesForSequenceNumber(number).size());
    EXPECT_TRUE(directory.getEntriesForSequenceNumber(0).empty());
    // The argument is an exclusive lower bound: number - 1 still lists the sequence, number itself
    // does not.
    EXPECT_EQ((std::set<std::uint64_t>{number}), directory.getSequenceNumbers(number - 1));
    EXPECT_TRUE(directory.getSequenceNumbers(number).empty());
    EXPECT_EQ(number, directory.getMaxSequenceNumber());
    EXPECT_EQ(1u, directory.getAllPersistentEntries().size());

    DataEntry second;
    second.setSeq(created);
    const std::uint64_t withData = directory.addEntryWithData(second, "hello", 5);
    EXPECT_EQ(5u, directory.getEntryForUuid(withData).size());

    tavrino::system::Filesystem filesystem;
    directory.fillFilesystem(filesystem);
    EXPECT_EQ(path, filesystem.mount_point());
    EXPECT_EQ(tavrino::system::Filesystem::USER_DATA, filesystem.purpose());
    EXPECT_GT(filesystem.storage_capacity(), 0u);

    // Deleting the sequence takes its record, both entry records and their payload files with it.
    directory.deleteSequence(number);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(0u, directory.size());
}

TEST_F(Directory, APathThatIsALinkStaysInvalid)
{
    sequence(1);
    entry(1, 1);
    // The link is placed beside the temporary directory, not in it, so the count of names below is
    // not disturbed. That also means the test has to remove it at its end.
    const std::string link = dir.file("../" + dir.path().filename().string() + "-link");
    fs::create_directory_symlink(path, link);
    std::unique_ptr<DataDirectory> directory;
    // The constructor logs the refusal and does not throw; the object exists but stays invalid.
    const std::string out = logged([&] { directory = std::make_unique<DataDirectory>(link, logger, true); });
    EXPECT_NE(
        std::string::npos,
        out.find(
            "Exception occurred: Failed assertion 'not (isLinkOrForeign(path))' Data directory path is a "
            "symbolic link or has a foreign owner"));
    EXPECT_FALSE(directory->isDirectoryPathValid());
    // On an invalid path createSequence throws a logic_error, while writeSequence reports the
    // failure by returning false.
    EXPECT_EQ("Failed assertion 'isDirectoryPathValid()' Data directory path is invalid "
              "@[src/lib/datadirectory/DataDirectory:140]",
              thrownText<std::logic_error>([&] { directory->createSequence(); }));
    EXPECT_FALSE(directory->writeSequence(DataSequence(std::uint64_t(1))));
    EXPECT_NE("", thrownText<std::invalid_argument>([&] { directory->formatAndReInit(); }));
    // The refused format must not have reached through the link: the sequence record and the entry
    // record are still there.
    EXPECT_EQ(2u, names().size());
    fs::remove(link);
}

TEST_F(Directory, AForeignOwnedPathStaysInvalid)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give the directory another owner";
    }
    // The test runs as root here, so 12345 is neither root nor the current user, and the owner
    // check has to fail.
    ASSERT_EQ(0, ::chown(path.c_str(), 12345, 12345));
    std::unique_ptr<DataDirectory> directory;
    const std::string out = logged([&] { directory = std::make_unique<DataDirectory>(path, logger, true); });
    EXPECT_FALSE(directory->isDirectoryPathValid());
    EXPECT_NE(std::string::npos, out.find("Data directory path is a symbolic link or has a foreign owner"));
    ASSERT_EQ(0, ::chown(path.c_str(), 0, 0));
}

TEST_F(Directory, APayloadThatCannotBeMeasuredMakesItsEntryIllFormed)
{
    sequence(1);
    entry(1, 1, "ok");
    entry(2, 1);
    // A directory stands where the payload file should be: the path exists, but it has no payload
    // size to read.
    fs::create_directories(files.binaryPathForUuid(2));
    std::unique_ptr<DataDirectory> directory;
    const std::string out = logged([&] { directory = std::make_unique<DataDirectory>(path, logger, true); });
    EXPECT_TRUE(directory->uuidExists(1));
    EXPECT_FALSE(directory->uuidExists(2));
    // An ill-formed entry is left out of memory, but its record stays on disk.
    EXPECT_TRUE(fs::exists(files.protoPathForUuid(2)));
    EXPECT_NE(std::string::npos, out.find("Ill-formed entry 2, ignored ..."));
    // Its number is still taken.
    DataEntry added;
    added.getProto().set_sequence_number(1);
    EXPECT_EQ(3u, directory->addEntry(added));
}

TEST_F(Directory, AMissingPathIsInvalid)
{
    std::unique_ptr<DataDirectory> directory;
    const std::string out =
        logged([&] { directory = std::make_unique<DataDirectory>(dir.file("missing"), logger, true); });
    // The owner check lets a missing path pass, so this refusal comes from a separate check for
    // existence.
    EXPECT_NE(std::string::npos,
              out.find("Exception occurred: Failed assertion 'fs::exists(path)' Given path: "));
    EXPECT_FALSE(directory->isDirectoryPathValid());
    EXPECT_FALSE(directory->appendDataForUuid(1, "x", 1));
    // createDataDirPath makes missing parents as well and returns the path it was given.
    EXPECT_EQ(dir.file("new/child"), DataDirectory::createDataDirPath(dir.file("new/child")));
    EXPECT_TRUE(fs::is_directory(dir.file("new/child")));
}

TEST_F(Directory, FormatAndReInitEmptiesTheDirectory)
{
    sequence(1);
    entry(1, 1, "data");
    DataDirectory directory(path, logger, true);
    EXPECT_EQ(1u, directory.size());
    directory.formatAndReInit();
    // The directory is valid again straight after the format and needs no further call before use.
    EXPECT_TRUE(directory.isDirectoryPathValid());
    EXPECT_EQ(0u, directory.size());
    EXPECT_TRUE(names().empty());
}

TEST_F(Directory, TheScanMovesTheNameConstructorPastStoredNames)
{
    // The name constructor is shared by the whole process, so the template is set again to drop
    // whatever count earlier tests left behind.
    DataSequence::setTemplateName("Setup");
    sequence(1, true, "Setup1");
    sequence(2, true, "Setup2");
    sequence(3, true, "Setup3");
    // Every sequence gets an entry, because the scan removes sequences without entries.
    entry(1, 1);
    entry(2, 2);
    entry(3, 3);
    DataDirectory directory(path, logger, true);
    EXPECT_EQ("Setup4", DataSequence::getSequenceNameConstructor().getSequenceName());
    // The number counter is shared by the process and earlier tests may have raised it, so the
    // test asks for more than 3 and not for exactly 4.
    EXPECT_GT(directory.createSequence().seqNr(), 3u);
}

// A process rewriting a sequence record is killed at random moments; every restart finds the old or the
// new record and deletes nothing.
TEST_F(KilledRewrite, AKilledRewriteLosesNothing)
{
    sequence(1);
    entry(1, 1, "payload");
    // The fixed seed gives the same series of delays in every run; the moment of the kill still
    // varies with scheduling.
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        int ready[2];
        ASSERT_EQ(0, ::pipe(ready));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The logger is created after the fork because threads of the parent do not carry over
            // into a child.
            TavrinoLogger quiet("writer");
            DataDirectory directory(path, quiet, true);
            DataSequence& sequence = directory.getSequenceForId(1);
            // The loop has no exit: the child ends by the parent's signal.
            for (std::uint64_t i = 0;; ++i) {
                sequence.getProto().set_scanning_done(i);
                // The name length runs from 0 to 3999 and starts over, so successive records
                // differ in size and content.
                sequence.getProto().set_name(std::string(static_cast<std::size_t>(i % 4000), 'n'));
                directory.writeSequence(sequence);
                // The parent is told after the first complete rewrite, so the kill falls into the
                // rewriting and not into the child's opening scan.
                if (i == 0) {
                    ::write(ready[1], "r", 1);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own write end, so if the child dies early this read returns 0
        // and fails the test instead of waiting forever.
        ASSERT_EQ(1, ::read(ready[0], &byte, 1));
        ::close(ready[0]);
        // The delay lies between 0 and 19999 microseconds, so the kill can land at different
        // stages of a rewrite.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Confirms that the signal ended the child; a child that exited by itself would not have
        // tested an interrupted write.
        ASSERT_TRUE(WIFSIGNALED(status));

        TavrinoLogger logger("dirtest");
        DataDirectory directory(path, logger, true);
        // A torn record would not load, and sequence 1 would be missing here.
        ASSERT_TRUE(directory.checkSequenceId(1)) << "round " << round;
        ASSERT_TRUE(directory.uuidExists(1)) << "round " << round;
        // The 7 bytes are the text payload, which the rewriting of the sequence record must not
        // touch.
        EXPECT_EQ(7u, directory.getEntryForUuid(1).size());
    }
}

TEST_F(Directory, ALinkInEveryFormIsRefusedForTheScanAndForEveryRemoval)
{
    const std::string real = dir.file("real");
    fs::create_directory(real);
    DataFilesHandler realFiles(real);
    storeSequence(realFiles, 1);
    storeEntry(realFiles, 1, 1, "payload");
    fs::create_directory_symlink(real, dir.file("link"));
    const std::set<std::string> stored = namesIn(real);
    // One sequence record, one entry record and one payload: the state that has to survive each
    // attempt below.
    ASSERT_EQ(3u, stored.size());

    // The plain link, a trailing separator, dot components on both sides, and a detour through a
    // real directory and back. Each form reaches the same link and has to be refused alike.
    for (const char* form : {"link", "link/", "./link/.", "real/../link"}) {
        SCOPED_TRACE(form);
        const std::string linked = path + "/" + form;
        std::unique_ptr<DataDirectory> directory;
        const std::string out =
            logged([&] { directory = std::make_unique<DataDirectory>(linked, logger, true); });
        EXPECT_NE(std::string::npos,
                  out.find("Data directory path is a symbolic link or has a foreign owner"));
        EXPECT_FALSE(directory->isDirectoryPathValid());
        EXPECT_NE(std::string::npos, thrownText<std::invalid_argument>([&] {
                                         directory->formatAndReInit();
                                     }).find("symbolic link"));
        // Building the handler on a link does not throw; the check sits in the removals, and each
        // of them has to make it for itself.
        const DataFilesHandler linkedFiles(linked);
        for (const auto& removal :
             std::vector<std::function<void()>>{[&] { linkedFiles.removeAllSerializedUuidsAndSeqIds(); },
                                                [&] { linkedFiles.removeSerializedUuid(1); },
                                                [&] { linkedFiles.removeSerializedSeqId(1); }}) {
            EXPECT_NE(std::string::npos, thrownText<std::invalid_argument>(removal).find("symbolic link"));
        }
        // Compared after every form, so a removal that went through the link shows up with the
        // form that caused it.
        EXPECT_EQ(stored, namesIn(real));
    }

    // A directory replaced by a link after it was opened: the next scan refuses it as well.
    const std::string opened = dir.file("opened");
    fs::create_directory(opened);
    // At this point the path is a real directory and is accepted, so the refusal below must come
    // from a fresh check.
    DataDirectory directory(opened, logger, true);
    fs::rename(opened, dir.file("opened-away"));
    fs::create_directory_symlink(real, opened);
    // Unlike the constructor, which logs the refusal, a direct call to init lets the exception
    // out.
    EXPECT_NE(std::string::npos,
              thrownText<std::invalid_argument>([&] { directory.init(); }).find("symbolic link"));
    EXPECT_NE("", thrownText<std::invalid_argument>([&] { directory.formatAndReInit(); }));
    EXPECT_EQ(stored, namesIn(real));
}

// One damaged byte in a sequence record: the record and its entries stay on disk, unloaded, and its
// number stays taken; once the record is mended everything loads again.
TEST_F(Directory, ADamagedSequenceRecordKeepsItsEntriesAndItsNumber)
{
    constexpr std::uint64_t kNumber = 900;
    sequence(kNumber, true, "Setup");
    const std::string recordPath = files.filePathForSequenceId(kNumber);
    const std::string intact = testsupport::readFile(recordPath);
    // The exact size pins the encoding of the record, since the damage below is aimed at its first
    // byte.
    ASSERT_EQ(11u, intact.size());
    const std::string payload(256 * 1024, 's');
    for (std::uint64_t uuid = 1; uuid <= 16; ++uuid) {
        entry(uuid, kNumber, payload);
    }
    std::string damaged = intact;
    damaged[0] = '\x0f'; // field 1 with a wire type that does not exist
    testsupport::writeFile(recordPath, damaged);
    const std::set<std::string> stored = names();
    // One sequence record plus a record and a payload for each of the 16 entries: 1 + 2 * 16 = 33.
    ASSERT_EQ(33u, stored.size());
    {
        std::unique_ptr<DataDirectory> directory;
        const std::string out =
            logged([&] { directory = std::make_unique<DataDirectory>(path, logger, true); });
        EXPECT_NE(std::string::npos,
                  out.find("Got exception: Failed assertion 'proto.ParseFromIstream(&file)'"));
        EXPECT_NE(std::string::npos, out.find(". Ill-formed sequence 900, ignored ...")) << out;
        EXPECT_EQ(0u, directory->size());
        EXPECT_TRUE(directory->getSequenceNumbers(0).empty());
        // Entries of an unknown sequence are deleted by the scan. Here the sequence file exists
        // but cannot be read, so its 16 entries have to stay.
        EXPECT_EQ(stored, names());
        // The number is refused although no sequence with it is loaded; otherwise the new record
        // would overwrite the damaged file.
        EXPECT_NE(std::string::npos, thrownText<std::invalid_argument>([&] {
                                         directory->addSequence(DataSequence(kNumber));
                                     }).find("A sequence with this number (900) does already exist"));

        DataSequence& created = directory->createSequence();
        EXPECT_GT(created.seqNr(), kNumber);
        DataEntry added;
        added.setSeq(created);
        // The 16 entries are not loaded, but their uuids are still taken, so the next one is 17.
        EXPECT_EQ(17u, directory->addEntry(added));
        // Creating a sequence and adding an entry must leave the damaged record as it was, byte
        // for byte.
        EXPECT_EQ(damaged, testsupport::readFile(recordPath));
    }
    testsupport::writeFile(recordPath, intact);
    DataDirectory mended(path, logger, true);
    // Entry 17 belongs to the sequence created above, so the mended one has its original 16.
    EXPECT_EQ(16u, mended.getEntriesForSequenceNumber(kNumber).size());
    EXPECT_EQ(payload.size(), mended.getEntryForUuid(16).size());
}

// On a full file system the failures name their cause, and a sequence whose record could not be
// written does not exist.
TEST_F(FullDisk, TheTextsCarryTheCauseAndNoSequenceIsCreated)
{
    // The work runs in a child with its own mount namespace, so the small file system stays out of
    // the parent's view. The lambda returns a text: empty for success, otherwise what went wrong,
    // which the parent then checks.
    const testsupport::ChildOutcome outcome = testsupport::runInPrivateMountNamespace({}, [this] {
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
        }
        DataFilesHandler small(path);
        // Stored before the disk is filled, so that one sequence with an entry is there to load
        // afterwards.
        storeSequence(small, 1);
        storeEntry(small, 1, 1);
        {
            std::ofstream filler(path + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            // Each block is flushed at once, so a full disk ends the loop at the block that no
            // longer fits and not later from a buffer.
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
        }
        const std::string full = "No space left on device";
        const std::string recordText = thrownText<std::invalid_argument>([&] { storeSequence(small, 2); });
        // The text has to name both the file and the system's cause, not just that the write
        // failed.
        if (recordText.find("Could not open file " + small.filePathForSequenceId(2) + ": " + full) ==
            std::string::npos) {
            return "record write: " + recordText;
        }
        TavrinoLogger logger("fulldisk");
        DataDirectory directory(path, logger, true);
        if (!directory.checkSequenceId(1) || !directory.uuidExists(1)) {
            return std::string("the stored sequence did not load");
        }
        DataEntry stored = directory.getEntryForUuid(1);
        // A failed payload write is a runtime_error, whereas the failed record write above is an
        // invalid_argument. The temporary string lives until the call has returned, so its data
        // pointer holds.
        const std::string payloadText = thrownText<std::runtime_error>(
            [&] { small.writeDataEntryBinary(stored, std::string(8192, 'p').data(), 8192, 0); });
        if (payloadText.find(" did not work properly: " + full) == std::string::npos) {
            return "payload write: " + payloadText;
        }
        const std::set<std::uint64_t> before = directory.getSequenceNumbers(0);
        const std::string createText = thrownText<std::invalid_argument>([&] { directory.createSequence(); });
        if (createText.find(full) == std::string::npos) {
            return "createSequence: " + createText;
        }
        // The set is the same as before the failed call, so no sequence stays in memory without a
        // record on disk.
        if (directory.getSequenceNumbers(0) != before) {
            return std::string("a sequence without its record is in the directory");
        }
        return std::string();
    });
    // Where the child could not be set up the test is skipped, not failed.
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    EXPECT_EQ("", outcome.failure);
}

} // namespace
