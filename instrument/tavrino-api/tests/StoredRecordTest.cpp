// The two records the data directory keeps on the SD card, and the proto3 rules they inherit: what
// survives a read and rewrite, what fails to parse, and how maps, merges and oneofs behave.
#include "support/SampleRecords.h"

#include <messages/app.pb.h>
#include <messages/edm.pb.h>
#include <messages/general.pb.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using google::protobuf::Message;
using google::protobuf::UnknownFieldSet;
using google::protobuf::util::MessageDifferencer;
using namespace tavrino_messages_test;
namespace app = tavrino::app;
namespace calibration = tavrino::calibration;

namespace {

// Collects what the protobuf library logs while it lives.
class LogCapture
{
public:
    // SetLogHandler returns the handler it replaces, which is kept for the destructor to put back.
    // The captured lines are static and outlive the object, so they are cleared here; otherwise a
    // second capture in the same run would still show the first one's messages. All instances
    // share that one list, so a capture created inside another's lifetime wipes what the outer one
    // collected.
    LogCapture() : previous_(google::protobuf::SetLogHandler(&LogCapture::record)) { lines().clear(); }
    ~LogCapture() { google::protobuf::SetLogHandler(previous_); }
    // A copy would run the destructor's handler restore a second time, possibly while the first
    // object is still meant to be capturing.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const
    {
        std::string all;
        for (const std::string& line : lines())
            all += line + "\n";
        return all;
    }

private:
    // The log handler is a plain function pointer with no context argument, so record() cannot
    // reach an instance; the list has to be reachable statically.
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> captured;
        return captured;
    }
    // The signature is fixed by LogHandler. Level, source file and line are dropped because the
    // tests search only the message text.
    static void record(google::protobuf::LogLevel, const char*, int, const std::string& message)
    {
        lines().push_back(message);
    }

    google::protobuf::LogHandler* previous_;
};

// Serialises with map entries in sorted key order. Plain SerializeAsString leaves map order
// unspecified, so byte comparisons of messages holding maps have to go through this function.
std::string deterministic(const Message& message)
{
    std::string bytes;
    {
        // The inner scope matters: the output streams grow the string in blocks ahead of what is
        // written, and the CodedOutputStream destructor gives back the unused tail. Returning
        // bytes before both streams are destroyed could yield trailing garbage.
        google::protobuf::io::StringOutputStream stream(&bytes);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        EXPECT_TRUE(message.SerializeToCodedStream(&coded));
    }
    return bytes;
}

} // namespace

TEST(StoredRecords, SequenceRecordRoundTripsThroughStreams)
{
    const app::SeqInfoMessage original = sampleSequence();
    // The data directory writes and reads the records as streams.
    std::stringstream file;
    ASSERT_TRUE(original.SerializeToOstream(&file));
    app::SeqInfoMessage back;
    ASSERT_TRUE(back.ParseFromIstream(&file));
    EXPECT_TRUE(MessageDifferencer::Equals(original, back));
    // Equal messages need not prove equal bytes, so the rewrite is compared as bytes too: reading
    // a record and saving it unchanged leaves the stored form as it was.
    EXPECT_EQ(back.SerializeAsString(), original.SerializeAsString());
    EXPECT_EQ(back.cam_calib().message_size(), 4);
    EXPECT_EQ(back.scan_calib().data().edm_param().nimbra_2_corrections().tau_offset_correction_size(), 32);
    EXPECT_EQ(back.device_info().sw_rev().linux(), "5.15.0");
    EXPECT_EQ(back.name(), original.name());

    // Copy construction, copying and swapping keep the record whole.
    app::SeqInfoMessage copy(back);
    app::SeqInfoMessage other;
    // Swap exchanges the contents in both directions: other takes the full record and copy is left
    // with other's empty state, hence the size of 0 below.
    other.Swap(&copy);
    EXPECT_TRUE(MessageDifferencer::Equals(original, other));
    EXPECT_EQ(copy.ByteSizeLong(), 0u);
}

TEST(StoredRecords, EmptyStreamParsesAsTheDefaultRecord)
{
    std::stringstream empty;
    // Starting from a filled record shows that parsing clears the target first; if it merged
    // instead, the sample's sequence number and camera calibration would still be there.
    app::SeqInfoMessage seq = sampleSequence();
    // Zero bytes are a valid proto3 message with every field at its default. A caller therefore
    // cannot tell an empty file from a default record by the parse result alone.
    ASSERT_TRUE(seq.ParseFromIstream(&empty));
    EXPECT_EQ(seq.sequence_number(), 0u);
    EXPECT_FALSE(seq.has_cam_calib());
}

TEST(StoredRecords, StreamErrorsAreReportedAsFailures)
{
    const app::SeqInfoMessage seq = sampleSequence();
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(seq.SerializeToOstream(&broken));

    // The content is a valid record, so the failure can come only from the stream state. Unlike
    // the empty stream above, which ends cleanly at end of file and parses, a bad stream must not
    // pass for an empty record.
    std::istringstream unreadable(seq.SerializeAsString());
    unreadable.setstate(std::ios::badbit);
    app::SeqInfoMessage back;
    EXPECT_FALSE(back.ParseFromIstream(&unreadable));
}

TEST(StoredRecords, EntryRecordRoundTripsWithEachSettingsMember)
{
    std::vector<app::DataEntryReply> entries;
    entries.push_back(sampleScanEntry());
    app::DataEntryReply image;
    image.set_type(app::DataEntryReply::IMAGE);
    image.set_uuid(7);
    *image.mutable_image_settings() = sampleSequence().image_settings();
    entries.push_back(image);
    app::DataEntryReply tilt;
    tilt.set_type(app::DataEntryReply::INERTIAL);
    tilt.mutable_orientation_data()->set_tilt_x(0.001);
    tilt.mutable_orientation_data()->set_tilt_y(-0.002);
    entries.push_back(tilt);
    app::DataEntryReply position;
    position.set_type(app::DataEntryReply::POSITION);
    position.mutable_position_data()->set_origin_sequence_number(41);
    position.mutable_position_data()->set_pos_z(-1.25);
    position.mutable_position_data()->set_quality(tavrino::inertial::OK);
    entries.push_back(position);
    // The default entry has no settings member set and serialises to zero bytes, so the loop also
    // covers the "not set" case of the oneof.
    entries.push_back(app::DataEntryReply());

    for (const app::DataEntryReply& entry : entries) {
        SCOPED_TRACE(entry.ShortDebugString());
        app::DataEntryReply back;
        ASSERT_TRUE(back.ParseFromString(entry.SerializeAsString()));
        EXPECT_TRUE(MessageDifferencer::Equals(entry, back));
        EXPECT_EQ(back.data_settings_case(), entry.data_settings_case());
    }
    // The lister's question: is the scan entry's data compressed.
    app::DataEntryReply scan;
    // Relies on the scan entry having been pushed first; inserting another entry ahead of it
    // breaks the case check below.
    ASSERT_TRUE(scan.ParseFromString(entries[0].SerializeAsString()));
    ASSERT_EQ(scan.data_settings_case(), app::DataEntryReply::kScanSettings);
    EXPECT_TRUE(scan.scan_settings().extended().compressed());
}

TEST(StoredRecords, UnknownFieldsSurviveARewriteAtEveryDepth)
{
    app::SeqInfoMessage seq = sampleSequence();
    // Plants two undeclared fields through reflection: a varint at the given number and a string
    // at the next one, so 99 also uses 100. Both numbers must be undeclared in the message, or the
    // next parse would read them as real fields and the counts below would not be 2.
    auto addUnknown = [](Message* message, int number) {
        UnknownFieldSet* unknown = message->GetReflection()->MutableUnknownFields(message);
        unknown->AddVarint(number, 77);
        unknown->AddLengthDelimited(number + 1, "kept");
    };
    addUnknown(&seq, 99);
    addUnknown(seq.mutable_scan_calib()->mutable_data()->mutable_edm_param(), 1); // a reserved number
    addUnknown(seq.mutable_cam_calib()->mutable_message(2)->mutable_data(), 20);
    addUnknown(seq.mutable_device_info()->mutable_hw_rev(), 30);
    // Taken after all four levels have been given unknown fields, as the reference for the byte
    // comparison at the end.
    const std::string stored = seq.SerializeAsString();

    // A tool reads the record, changes other fields and writes it again.
    app::SeqInfoMessage read;
    ASSERT_TRUE(read.ParseFromString(stored));
    read.set_scanning_done(123);
    read.set_scanning_total(123);
    app::SeqInfoMessage rewritten;
    // The second parse makes the check cover a whole read, change, write and read cycle, not
    // merely that the first parse kept the fields in memory.
    ASSERT_TRUE(rewritten.ParseFromString(read.SerializeAsString()));

    // The explicit return type is needed: a deduced one would drop the reference and copy the set.
    // The reference points into the message, so it is valid only while that message lives.
    auto unknownOf = [](const Message& message) -> const UnknownFieldSet& {
        return message.GetReflection()->GetUnknownFields(message);
    };
    // holders and numbers are parallel arrays, in the same order as the addUnknown calls above.
    const Message* holders[] = {&rewritten, &rewritten.scan_calib().data().edm_param(),
                                &rewritten.cam_calib().message(2).data(), &rewritten.device_info().hw_rev()};
    const int numbers[] = {99, 1, 20, 30};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(holders[i]->GetTypeName());
        const UnknownFieldSet& unknown = unknownOf(*holders[i]);
        ASSERT_EQ(unknown.field_count(), 2);
        EXPECT_EQ(unknown.field(0).number(), numbers[i]);
        EXPECT_EQ(unknown.field(0).varint(), 77u);
        EXPECT_EQ(unknown.field(1).length_delimited(), "kept");
    }
    EXPECT_EQ(rewritten.scanning_done(), 123u);
    // With the two changed fields put back, the bytes must match the stored record exactly. This
    // works because unknown fields are written after the declared ones at their level, in the
    // order they were kept, so a rewrite does not move them.
    rewritten.set_scanning_done(seq.scanning_done());
    rewritten.set_scanning_total(seq.scanning_total());
    EXPECT_EQ(rewritten.SerializeAsString(), stored);

    // Clearing drops the kept fields with everything else.
    rewritten.Clear();
    EXPECT_EQ(unknownOf(rewritten).field_count(), 0);
}

// proto3 enums are open: a number without a declared name is stored in the field as it is, not
// moved to the unknown fields. Code that switches on such a field therefore has to cope with
// values outside the declared list.
TEST(StoredRecords, UndeclaredEnumNumbersStayInTheirFields)
{
    app::SeqInfoMessage seq;
    // 08 2A is field 1 as varint 42. 60 is 96, that is field 12 with wire type 0, and its value 9
    // lands in state.
    ASSERT_TRUE(seq.ParseFromString(fromHex("08 2A 60 09")));
    EXPECT_EQ(static_cast<int>(seq.state()), 9);
    EXPECT_FALSE(app::SeqInfoMessage_SequenceState_IsValid(seq.state()));
    EXPECT_EQ(toHex(seq.SerializeAsString()), "08 2A 60 09");

    tavrino::edm::McuAlarmReply alarms;
    // A packed repeated enum: field 1, two bytes long, holding the values 1 and 0x28 = 40. The
    // undeclared 40 keeps its place in the list.
    ASSERT_TRUE(alarms.ParseFromString(fromHex("0A 02 01 28")));
    ASSERT_EQ(alarms.alarms_size(), 2);
    EXPECT_EQ(alarms.alarms(1), 40);
    EXPECT_EQ(toHex(alarms.SerializeAsString()), "0A 02 01 28");

    calibration::CamSysParam cam;
    // The same rule one level down: field 1 is a two-byte submessage whose own field 1 is 9.
    ASSERT_TRUE(cam.ParseFromString(fromHex("0A 02 08 09")));
    EXPECT_EQ(static_cast<int>(cam.message(0).cam_id()), 9);
    EXPECT_EQ(toHex(cam.SerializeAsString()), "0A 02 08 09");
}

TEST(StoredRecords, MapsSerialiseDeterministicallyInKeyOrder)
{
    // Unsorted on purpose. 4000000000 is above the signed 32-bit maximum of 2147483647, so a
    // comparison that narrowed the keys to int would sort it first instead of last.
    const uint64_t keys[] = {900, 3, 70000, 12, 1, 4000000000ull, 55};
    app::DataDirectoryReply forward, backward;
    for (uint64_t key : keys) {
        app::DataEntryReply entry = sampleScanEntry();
        entry.set_uuid(key);
        (*forward.mutable_entries())[key] = entry;
    }
    // Inserts the same seven entries from the last index down to 0, so equal output cannot be the
    // result of equal insertion order.
    for (int i = 6; i >= 0; --i)
        (*backward.mutable_entries())[keys[i]] = forward.entries().at(keys[i]);
    EXPECT_EQ(deterministic(forward), deterministic(backward));

    app::DataDirectoryReply back;
    ASSERT_TRUE(back.ParseFromString(deterministic(forward)));
    EXPECT_TRUE(MessageDifferencer::Equals(forward, back));

    // The entries come out in ascending key order: walk the written entries' keys.
    std::vector<uint64_t> written;
    const std::string bytes = deterministic(forward);
    // Parsing into an UnknownFieldSet ignores the schema and keeps the top-level fields in wire
    // order. Reading the keys from the parsed map would prove nothing, as its iteration order is
    // unspecified.
    UnknownFieldSet raw;
    ASSERT_TRUE(raw.ParseFromString(bytes));
    for (int i = 0; i < raw.field_count(); ++i) {
        app::DataDirectoryReply single;
        UnknownFieldSet one;
        // Wraps one raw entry as field 1 again and parses it as a reply of its own, so the
        // resulting map holds a single element and begin() is that entry's key.
        one.AddLengthDelimited(1, raw.field(i).length_delimited());
        std::string entryBytes;
        ASSERT_TRUE(one.SerializeToString(&entryBytes));
        ASSERT_TRUE(single.ParseFromString(entryBytes));
        written.push_back(single.entries().begin()->first);
    }
    EXPECT_EQ(written, (std::vector<uint64_t>{1, 3, 12, 55, 900, 70000, 4000000000ull}));

    // String keys sort by their bytes.
    app::DevStatusReply status;
    // The capital P is 0x50 and the small p is 0x70, so "Peer-c" sorts ahead of both lower-case
    // keys, though by letter alone it would come last.
    for (const char* key : {"peer-b", "peer-a", "Peer-c"})
        (*status.mutable_session())[key].set_client_name(key);
    app::DevStatusReply statusBackward;
    for (const char* key : {"Peer-c", "peer-a", "peer-b"})
        (*statusBackward.mutable_session())[key].set_client_name(key);
    const std::string statusBytes = deterministic(status);
    EXPECT_EQ(statusBytes, deterministic(statusBackward));
    EXPECT_LT(statusBytes.find("Peer-c"), statusBytes.find("peer-a"));
    EXPECT_LT(statusBytes.find("peer-a"), statusBytes.find("peer-b"));
}

TEST(StoredRecords, InvalidUtf8InAStringFailsTheParse)
{
    struct Case
    {
        // A reference is enough here because default instances live until the library shuts down.
        const Message& prototype;
        const char* bytes;
        // Full name as the library logs it, which is that of the innermost message holding the
        // string. For maps this is the generated entry type, such as EntriesEntry or SessionEntry,
        // with its key or value field.
        const char* field;
    };
    // The bytes are well formed on the wire and only the text is bad. In "0A 01 FF" field 1 has
    // length 1 and holds FF, which cannot occur in UTF-8; in "C3 28" the C3 announces a two-byte
    // character but 28 is no continuation byte. Nested cases repeat the pattern: 72 is field 14,
    // three bytes long, containing 1A 01 FF, that is field 3 with the same bad byte.
    const std::vector<Case> cases = {
        {tavrino::general::PasswordRequest::default_instance(), "0A 01 FF",
         "tavrino.general.PasswordRequest.password"},
        {tavrino::general::SessionInfo::default_instance(), "12 01 FF",
         "tavrino.general.SessionInfo.session_peer"},
        {tavrino::general::SessionInfo::default_instance(), "1A 02 C3 28",
         "tavrino.general.SessionInfo.client_name"},
        {app::SeqInfoMessage::default_instance(), "08 01 92 01 01 FF", "tavrino.app.SeqInfoMessage.name"},
        // A bad string deep inside a calibration set makes the whole sequence record unreadable.
        {app::SeqInfoMessage::default_instance(), "72 03 1A 01 FF",
         "tavrino.calibration.ScanSysParam.serial_number"},
        {app::SeqInfoMessage::default_instance(), "6A 03 2A 01 FF",
         "tavrino.calibration.CamSysParam.metadata"},
        {app::SeqInfoMessage::default_instance(), "7A 05 12 03 4A 01 FF",
         "tavrino.system.SoftwareRev.combined"},
        {tavrino::edm::QueryParamReply::default_instance(), "1A 01 FF",
         "tavrino.edm.QueryParamReply.string_val"},
        {app::UpdateSeqNameRequest::default_instance(), "12 01 FF",
         "tavrino.app.UpdateSeqNameRequest.sequence_name"},
        {app::DataEntryUuidToFileNameReply::default_instance(), "0A 05 08 01 12 01 FF",
         "tavrino.app.DataEntryUuidToFileNameReply.EntriesEntry.value"},
        {app::DevStatusReply::default_instance(), "32 03 0A 01 FF",
         "tavrino.app.DevStatusReply.SessionEntry.key"},
        {app::DevStatusReply::default_instance(), "42 03 1A 01 FF",
         "tavrino.app.DevStatusReply.StatusDetails.description"},
        {app::WifiClientMsg::default_instance(), "3A 01 FF", "tavrino.app.WifiClientMsg.dns"},
        {app::SSIDPasswordMsg::default_instance(), "12 03 0A 01 FF", "tavrino.system.KeyMsg.key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // A fresh capture for each case, so a field name logged by an earlier case cannot satisfy
        // this one's search.
        LogCapture log;
        // New() gives an empty message of the prototype's concrete type, which the caller owns.
        std::unique_ptr<Message> message(c.prototype.New());
        EXPECT_FALSE(message->ParseFromString(fromHex(c.bytes)));
        // The return value alone would also be false for a mistyped wire format; the logged field
        // name shows that the text check in the intended field caused the failure.
        EXPECT_NE(log.text().find(c.field), std::string::npos) << log.text();
    }

    // bytes fields take any byte values.
    tavrino::system::I2CReply reply;
    // The same bytes that fail as PasswordRequest above parse here, because only string fields are
    // checked for UTF-8.
    EXPECT_TRUE(reply.ParseFromString(fromHex("0A 01 FF")));
    EXPECT_EQ(reply.data(), "\xFF");
}

// Writing and reading are not symmetric: serialising only logs the bad text and still emits it,
// while parsing rejects it. A name set this way produces a record that cannot be read back, and
// the writer gets no failure to act on.
TEST(StoredRecords, WritingInvalidUtf8LogsTheFieldAndWritesTheBytes)
{
    app::SeqInfoMessage seq;
    seq.set_name("\xFF");
    LogCapture log;
    // 92 01 is the two-byte tag 146, meaning field 18 with wire type 2; then come length 1 and the
    // raw byte FF.
    EXPECT_EQ(toHex(seq.SerializeAsString()), "92 01 01 FF");
    EXPECT_NE(log.text().find("tavrino.app.SeqInfoMessage.name"), std::string::npos) << log.text();
}

TEST(StoredRecords, MalformedOrTruncatedInputFails)
{
    // Dropping the last byte leaves the final field incomplete whatever its type. The 40-byte cut
    // fails only because it falls inside a field: a cut exactly between two top-level fields would
    // parse as a shorter, valid record. Changing the sample can move that boundary.
    const std::string full = sampleSequence().SerializeAsString();
    const std::vector<std::string> bad = {
        fromHex("08"),                                  // varint cut short
        fromHex("0A 05 01"),                            // length beyond the end
        fromHex("0F"),                                  // wire type 7
        fromHex("00 01"),                               // field number 0
        fromHex("08 FF FF FF FF FF FF FF FF FF FF 01"), // varint longer than ten bytes
        full.substr(0, full.size() - 1),
        full.substr(0, 40),
    };
    for (const std::string& bytes : bad) {
        SCOPED_TRACE(toHex(bytes.substr(0, 16)));
        app::SeqInfoMessage seq;
        EXPECT_FALSE(seq.ParseFromString(bytes));
        // The same bytes are tried against a second message type, since these faults lie in the
        // wire format and not in a particular schema.
        app::DataEntryReply entry;
        EXPECT_FALSE(entry.ParseFromString(bytes));
    }
}

// Merging differs by kind of field: set scalars overwrite, submessages merge field by field, and
// repeated fields append.
TEST(StoredRecords, MergeFollowsProto3)
{
    app::SeqInfoMessage target;
    target.set_sequence_number(7);
    target.mutable_image_settings()->set_quality(80);
    target.mutable_cam_calib()->add_message()->set_cam_id(tavrino::imaging::CamSelector::CAM1);

    app::SeqInfoMessage source;
    // A plain proto3 scalar has no presence, so 0 is the same as unset and the merge leaves the
    // target's 7 alone. Merging therefore cannot reset a number to zero.
    source.set_sequence_number(0);
    source.set_name("renamed");
    source.mutable_image_settings()->set_exposure(500);
    source.mutable_cam_calib()->add_message()->set_cam_id(tavrino::imaging::CamSelector::CAM0);

    target.MergeFrom(source);
    EXPECT_EQ(target.sequence_number(), 7u);
    EXPECT_EQ(target.name(), "renamed");
    // quality comes from the target and exposure from the source: the submessage was combined, not
    // replaced.
    EXPECT_EQ(target.image_settings().quality(), 80u);
    EXPECT_EQ(target.image_settings().exposure(), 500u);
    // The source's entry is added behind the target's, so merging a calibration set does not
    // replace the existing list.
    ASSERT_EQ(target.cam_calib().message_size(), 2);
    EXPECT_EQ(target.cam_calib().message(0).cam_id(), tavrino::imaging::CamSelector::CAM1);
    EXPECT_EQ(target.cam_calib().message(1).cam_id(), tavrino::imaging::CamSelector::CAM0);

    // Two entries for the same camera are a list, not a map: both stay, in order.
    calibration::CamSysParam twice;
    // The differing noise values tell the two entries apart once both carry the same camera id.
    twice.add_message()->mutable_data()->add_noise(1);
    twice.add_message()->mutable_data()->add_noise(2);
    for (int i = 0; i < 2; ++i)
        twice.mutable_message(i)->set_cam_id(tavrino::imaging::CamSelector::CAM0);
    calibration::CamSysParam back;
    ASSERT_TRUE(back.ParseFromString(twice.SerializeAsString()));
    ASSERT_EQ(back.message_size(), 2);
    EXPECT_EQ(back.message(0).data().noise(0), 1);
    EXPECT_EQ(back.message(1).data().noise(0), 2);
}

TEST(StoredRecords, SettingAOneofMemberClearsTheOthers)
{
    tavrino::edm::QueryParamReply reply;
    reply.set_string_val("3.2");
    reply.set_uint_val(5);
    EXPECT_EQ(reply.value_case(), tavrino::edm::QueryParamReply::kUintVal);
    // Reading a member that is not the active one returns its default and does not change the
    // case, so value_case() is what tells an empty string from an unset one.
    EXPECT_EQ(reply.string_val(), "");
    reply.clear_value();
    EXPECT_EQ(reply.value_case(), tavrino::edm::QueryParamReply::VALUE_NOT_SET);

    app::DataEntryReply entry = sampleScanEntry();
    // Calling the mutable accessor is what switches the oneof: it discards the scan settings and
    // makes position data active, even before a field is set. Use the const getter when only
    // looking.
    entry.mutable_position_data()->set_pos_x(1.0);
    EXPECT_FALSE(entry.has_scan_settings());
    EXPECT_EQ(entry.data_settings_case(), app::DataEntryReply::kPositionData);
}
