/*
 * Checks how sequences are numbered and named and how data entries translate between their own
 * enums and the stored message. Sequences draw on process-wide generators, so an expected number
 * depends on the sequences made before it. The entry tests write the message directly where they
 * need values that the setters would not store.
 */
#include "datadirectory/DataEntry.h"
#include "datadirectory/DataSequence.h"

#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <stdexcept>

using tgx::DataEntry;
using tgx::DataSequence;
using Reply = tavrino::app::DataEntryReply;

namespace {

// Runs first in this program: the process-wide counter and name constructor are fresh.
TEST(DataSequence, NumbersAndNamesComeFromTheProcessWideGenerators)
{
    DataSequence first;
    DataSequence second;
    EXPECT_EQ(1u, first.seqNr());
    EXPECT_EQ("Setup1", first.getProto().name());
    EXPECT_EQ(2u, second.seqNr());
    EXPECT_EQ("Setup2", second.getProto().name());

    tavrino::app::SeqInfoMessage stored;
    stored.set_sequence_number(41);
    stored.set_name("Stored");
    // Loading number 41 pushes the shared counter up, so the next new sequence gets 42. Loading 7
    // later does not pull it back: the next is 43, which keeps new numbers clear of loaded ones.
    DataSequence loaded(stored);
    EXPECT_EQ("Stored", loaded.getProto().name());
    EXPECT_EQ(42u, DataSequence().seqNr());
    stored.set_sequence_number(7);
    DataSequence older(stored);
    EXPECT_EQ(43u, DataSequence().seqNr());

    // Zero is refused by both constructors, and the failed attempts use up no number: the next
    // sequence is 44.
    stored.set_sequence_number(0);
    EXPECT_EQ("Failed assertion 'not (sequenceNumber == 0)' Invalid sequence id in given proto Message "
              "@[src/lib/datadirectory/DataSequence:22]",
              testsupport::thrownText<std::invalid_argument>([&] { DataSequence rejected(stored); }));
    EXPECT_NE(
        "", testsupport::thrownText<std::invalid_argument>([] { DataSequence rejected(std::uint64_t(0)); }));
    EXPECT_EQ(44u, DataSequence().seqNr());

    DataSequence::setTemplateName("Scan007");
    EXPECT_EQ("Scan00", DataSequence::getTemplateName());
    EXPECT_EQ("Scan007", DataSequence().getProto().name());
    // The template is shared by the whole process, so it is put back for code that runs later.
    DataSequence::setTemplateName("Setup");
}

TEST(DataEntry, TypeAndStatusMapping)
{
    DataEntry entry;
    // No enumerator, but within the type's range of values (9 would be outside it: undefined).
    entry.setType(static_cast<DataEntry::Type>(7));
    EXPECT_EQ(0, entry.getProto().type());
    EXPECT_EQ(DataEntry::INVALID_TYPE, entry.type());
    // Written past setType, which would have stored 0, to show that reading maps unknown values as
    // well.
    entry.getProto().set_type(static_cast<Reply::DataType>(7));
    EXPECT_EQ(DataEntry::INVALID_TYPE, entry.type());
    entry.setType(DataEntry::POSITION);
    EXPECT_EQ(Reply::POSITION, entry.getProto().type());

    struct Case
    {
        DataEntry::Status status;
        Reply::DataStatus written;
    };
    for (const Case c :
         {Case{DataEntry::UNAVAILABLE, Reply::UNAVAILABLE}, Case{DataEntry::AVAILABLE, Reply::AVAILABLE},
          Case{DataEntry::WRITE_PROTECTED, Reply::WRITE_PROTECTED},
          Case{DataEntry::UNFINISHED, Reply::UNFINISHED}}) {
        entry.setStatus(c.status);
        EXPECT_EQ(c.written, entry.getProto().status());
    }
    for (const int stored : {0, 1, 5, 99}) {
        entry.getProto().set_status(static_cast<Reply::DataStatus>(stored));
        EXPECT_EQ(DataEntry::UNAVAILABLE, entry.status()) << stored;
    }
    entry.getProto().set_status(Reply::UNFINISHED);
    EXPECT_EQ(DataEntry::UNFINISHED, entry.status());
}

TEST(DataEntry, EqualityIgnoresTheSettings)
{
    DataEntry a;
    a.getProto().set_uuid(3);
    a.setSize(10);
    a.setTimestamp(99);
    DataEntry b = a;
    b.getProto().mutable_scan_settings();
    EXPECT_TRUE(a == b);
    // The first entry now stores 7 and the second has no type set, but they still compare equal.
    a.getProto().set_type(static_cast<Reply::DataType>(7));
    EXPECT_TRUE(a == b);
    b.setSize(11);
    EXPECT_FALSE(a == b);
    DataSequence sequence(std::uint64_t(5));
    a.setSeq(sequence);
    EXPECT_EQ(5u, a.seqNr());
}

} // namespace
