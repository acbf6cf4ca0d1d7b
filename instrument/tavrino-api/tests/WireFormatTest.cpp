// The byte sequences the stored records and the device API depend on, as one table, and the
// non-canonical inputs a reader must accept.
#include "support/SampleRecords.h"

#include <messages/app.pb.h>
#include <messages/edm.pb.h>
#include <messages/general.pb.h>
#include <messages/inertial.pb.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using google::protobuf::Message;
using namespace tavrino_messages_test;
namespace app = tavrino::app;
namespace calibration = tavrino::calibration;
namespace edm = tavrino::edm;
namespace imaging = tavrino::imaging;
namespace inertial = tavrino::inertial;
namespace scanner = tavrino::scanner;

namespace {

// One row ties a message builder to its exact encoding. The bytes are compared as text with the
// output of toHex, so they must be uppercase two-digit pairs with exactly one space between them;
// an empty string stands for a message that writes nothing.
struct Golden
{
    const char* name;
    // A builder rather than a finished message, so rows of different message types fit in one
    // table and each call yields a new object that the caller owns.
    std::function<std::unique_ptr<Message>()> build;
    const char* bytes;
};

// Wraps a setter for one concrete type into a builder that returns the base class. T has to be
// named at the call, because the compiler can't deduce it from a generic lambda passed as a
// std::function.
template <typename T> std::function<std::unique_ptr<Message>()> with(std::function<void(T&)> set)
{
    // The setter is captured by value: the returned builder outlives this call and stays in the
    // static table.
    return [set] {
        auto message = std::make_unique<T>();
        set(*message);
        return std::unique_ptr<Message>(std::move(message));
    };
}

// The table is built on the first call and then shared. A tag in the byte column is the field
// number times 8 plus the wire type: 08 is field 1 as varint (type 0), 0A is field 1 with a length
// (type 2), 3D is field 7 as four fixed bytes (type 5).
const std::vector<Golden>& goldenTable()
{
    static const std::vector<Golden> table = {
        // general
        {"Empty", with<tavrino::general::Empty>([](auto&) {}), ""},
        {"PasswordRequest timeout 1",
         with<tavrino::general::PasswordRequest>([](auto& m) { m.set_timeout(1); }), "18 01"},
        {"SessionInfo am_i_the_one",
         with<tavrino::general::SessionInfo>([](auto& m) { m.set_am_i_the_one(true); }), "08 01"},

        // imaging
        {"CamSelector undeclared cam_id 9", with<imaging::CamSelector>([](auto& m) {
             // The enums are open, so a number without a declared name is stored and written like
             // a declared one: tag 08, then 09. The cast is needed because no enumerator has this
             // value.
             m.set_cam_id(static_cast<imaging::CamSelector_CamID>(9));
         }),
         "08 09"},
        {"AutoExposureDecreasingFactors packed doubles",
         with<imaging::AutoExposureDecreasingFactors>([](auto& m) {
             // A packed list has one tag and one length for all elements. Two doubles of 8 bytes
             // give the length 10 in hex, then the little-endian values: 1.0 ends in F0 3F, 0.5 in
             // E0 3F.
             m.add_factors(1.0);
             m.add_factors(0.5);
         }),
         "0A 10 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 E0 3F"},
        {"ImgSettings float zero not written",
         with<imaging::ImgSettings>([](auto& m) { m.set_hdr_exposure_factor(0.0f); }), ""},

        // calibration
        {"RGBCaptureParam field 7 float",
         with<calibration::RGBCaptureParam>([](auto& m) { m.set_auto_expose_factor(1.0f); }),
         "3D 00 00 80 3F"},
        {"KinematicParam packed floats", with<calibration::KinematicParam>([](auto& m) {
             // The same packing with 4-byte elements: length 08, then 00 00 80 3F for 1.0 and 00
             // 00 00 40 for 2.0.
             m.add_lambda1(1.0f);
             m.add_lambda1(2.0f);
         }),
         "0A 08 00 00 80 3F 00 00 00 40"},
        {"CamParam negative int32 ten bytes", with<calibration::CamParam>([](auto& m) { m.add_noise(-1); }),
         "32 0A FF FF FF FF FF FF FF FF FF 01"},
        {"EDMParam two-byte tag 18", with<calibration::EDMParam>([](auto& m) {
             // Field 18 with wire type 5 gives 18 * 8 + 5 = 149. That exceeds the 127 a single
             // varint byte can hold, so the tag becomes 95 01: the low seven bits with the
             // continuation bit, then the remaining 1.
             m.set_nadir_distance_temperature_correction_coefficient(1.0f);
         }),
         "95 01 00 00 80 3F"},
        {"ScanSysParam empty data present",
         with<calibration::ScanSysParam>([](auto& m) { m.mutable_data(); }), "0A 00"},
        {"ScanSysParam without data", with<calibration::ScanSysParam>([](auto&) {}), ""},
        {"MessageEntry undeclared cam_id 9", with<calibration::CamSysParam_MessageEntry>([](auto& m) {
             m.set_cam_id(static_cast<imaging::CamSelector_CamID>(9));
         }),
         "08 09"},

        // edm
        {"QueryParamReply uint_val 0 still written",
         with<edm::QueryParamReply>([](auto& m) { m.set_uint_val(0); }), "08 00"},
        {"McuAlarmReply packed alarms", with<edm::McuAlarmReply>([](auto& m) {
             // Packed enums are varints, here one byte each: the length 02, then 01 and 20 (32).
             // Renumbering an enumerator would change these bytes.
             m.add_alarms(edm::McuAlarmReply::POS_2V5_ALARM);
             m.add_alarms(edm::McuAlarmReply::ADC_ERR_ALARM);
         }),
         "0A 02 01 20"},
        {"McuAlarmReply undeclared alarm 40", with<edm::McuAlarmReply>([](auto& m) {
             // An undeclared number stays in the list at its place, so 40 comes out as 28 in hex.
             m.add_alarms(static_cast<edm::McuAlarmReply_McuAlarm>(40));
         }),
         "0A 01 28"},
        {"NimbraDsvReply value -1", with<edm::NimbraDsvReply>([](auto& m) { m.add_values(-1); }),
         "0A 0A FF FF FF FF FF FF FF FF FF 01"},
        {"SEPCommandRequest any payload bytes",
         with<edm::SEPCommandRequest>([](auto& m) { m.set_payload(std::string("\xFF\x00", 2)); }),
         "12 02 FF 00"},

        // app
        {"SeqInfoMessage tags 15 to 18 in number order", with<app::SeqInfoMessage>([](auto& m) {
             // The calls run against the field numbers to show that only the numbers decide the
             // output order: name is set first but is field 18 and comes last. Field 15 still has
             // a one-byte tag (7A); from 16 on the tag takes two (82 01).
             m.set_name("a");
             m.set_do_not_persist(true);
             m.mutable_image_settings();
             m.mutable_device_info();
         }),
         "7A 00 82 01 00 88 01 01 92 01 01 61"},
        {"SeqInfoMessage undeclared state 9", with<app::SeqInfoMessage>([](auto& m) {
             m.set_state(static_cast<app::SeqInfoMessage_SequenceState>(9));
         }),
         "60 09"},
        {"DataEntryReply empty orientation still set",
         with<app::DataEntryReply>([](auto& m) { m.mutable_orientation_data(); }), "4A 00"},
        {"DataEntryReply type SCAN is 1",
         with<app::DataEntryReply>([](auto& m) { m.set_type(app::DataEntryReply::SCAN); }), "10 01"},
        {"ProgressReply type SCAN is 2",
         with<app::ProgressReply>([](auto& m) { m.set_type(app::ProgressReply::SCAN); }), "10 02"},
        {"DevStatusReply status IDLE",
         with<app::DevStatusReply>([](auto& m) { m.set_status(app::DevStatusReply::IDLE); }), "20 01"},
        {"DevStatusReply fields 6, 7, 8 in number order", with<app::DevStatusReply>([](auto& m) {
             // Again set in reverse. Indexing the map with "k" is enough to insert an entry with
             // an empty value, and that entry writes both parts: 0A 01 6B for the key and 12 00
             // for the value.
             m.mutable_details();
             m.set_sequence_number(1);
             (*m.mutable_session())["k"];
         }),
         "32 05 0A 01 6B 12 00 38 01 42 00"},
        {"DataSeqReply packed", with<app::DataSeqReply>([](auto& m) {
             // The length counts bytes, not elements: 1 takes one byte and 300 takes two (AC 02,
             // that is 44 + 2 * 128), so two numbers give the length 03.
             m.add_sequence_numbers(1);
             m.add_sequence_numbers(300);
         }),
         "0A 03 01 AC 02"},
        {"FormatDataStorageRequest", with<app::FormatDataStorageRequest>([](auto&) {}), ""},
        {"StandbyMsg disable with timeout 0",
         with<app::StandbyMsg>([](auto& m) { m.set_mode(app::StandbyMsg::STANDBY_DISABLE); }), "08 02"},
        {"GeneralConfigMsg wifi client enabled is zero", with<app::GeneralConfigMsg>([](auto& m) {
             // This enumerator has the number 0, the default, so nothing is written. On the wire
             // an enabled client can't be told from a field that was never set, and the number
             // must therefore stay 0.
             m.set_wifi_client_mode(app::GeneralConfigMsg::WIFI_CLIENT_MODE_ENABLED);
         }),
         ""},
        {"WifiClientMsg empty dns elements written", with<app::WifiClientMsg>([](auto& m) {
             // A single string field drops an empty value, but a list can't, or the later elements
             // would move up. The first element is thus 3A 00, the second 3A 01 78.
             m.add_dns("");
             m.add_dns("x");
         }),
         "3A 00 3A 01 78"},
        {"WifiClientMsg negative signal", with<app::WifiClientMsg>([](auto& m) { m.set_signal(-1); }),
         "10 FF FF FF FF FF FF FF FF FF 01"},
        {"ImagePositions.Position angle fixed32",
         with<app::ImagePositions_Position>([](auto& m) { m.set_angle(1.0f); }), "15 00 00 80 3F"},
        {"ImagePositions.Position angle 0 not written",
         with<app::ImagePositions_Position>([](auto& m) { m.set_angle(0.0f); }), ""},
        {"ImageScanRequest empty image_request present",
         with<app::ImageScanRequest>([](auto& m) { m.mutable_image_request(); }), "0A 00"},

        // scanner
        {"ScanSettings compressed only",
         with<scanner::ScanSettings>([](auto& m) { m.mutable_extended()->set_compressed(true); }),
         "1A 02 38 01"},
        {"ScanProperties angle_h_begin 0.5",
         with<scanner::ScanProperties>([](auto& m) { m.set_angle_h_begin(0.5f); }), "1D 00 00 00 3F"},
        {"ScanSettings undeclared density 7", with<scanner::ScanSettings>([](auto& m) {
             m.set_density(static_cast<scanner::ScanSettings_Density>(7));
         }),
         "08 07"},

        // system
        {"SystemSEPCommandReply ret -1",
         with<tavrino::system::SystemSEPCommandReply>([](auto& m) { m.set_ret(-1); }),
         "08 FF FF FF FF FF FF FF FF FF 01"},
        {"SPIRequest mode 4 plain varint", with<tavrino::system::SPIRequest>([](auto& m) { m.set_mode(4); }),
         "10 04"},
        {"Storage two file systems in order", with<tavrino::system::Storage>([](auto& m) {
             // Each element is a complete record with its own tag and length: 0A 04 holds the
             // mount point (0A 02 2F 61), the next 0A 02 holds the purpose (20 02). They keep the
             // order in which they were added.
             m.add_filesystem()->set_mount_point("/a");
             m.add_filesystem()->set_purpose(tavrino::system::Filesystem::USER_DATA);
         }),
         "0A 04 0A 02 2F 61 0A 02 20 02"},
        {"Filesystem sizes beyond 4 GiB",
         with<tavrino::system::Filesystem>([](auto& m) { m.set_storage_capacity(0x100000000ull); }),
         "10 80 80 80 80 10"},

        // inertial
        {"BaseData raw_data written last", with<inertial::BaseData>([](auto& m) {
             // The list is field 16, hence the two-byte tag 82 01 at the end, and its one element
             // is empty but still written with length 00. The double in between is field 11 with
             // wire type 1: 11 * 8 + 1 = 89, or 59 in hex.
             m.set_nsamples(1);
             m.set_avg_slowangle_rad(0.25);
             m.add_raw_data();
         }),
         "08 01 59 00 00 00 00 00 00 D0 3F 82 01 00"},
        {"RelativePosition undeclared quality 9", with<inertial::RelativePosition>([](auto& m) {
             m.set_quality(static_cast<inertial::RelativePositionQuality>(9));
         }),
         "40 09"},
        {"InertialData empty", with<inertial::InertialData>([](auto&) {}), ""},
    };
    return table;
}

// One row gives bytes to read and the bytes expected after writing them again. The two may be
// equal, as for a field whose wire type doesn't match and which is passed through untouched.
struct Input
{
    const char* name;
    // A reference is enough because the default instances of generated messages live as long as
    // the program; a temporary message here would leave it dangling.
    const Message& prototype;
    const char* input;
    // Known fields come first in number order, lists are packed, and unknown fields follow behind
    // them: 48 07 08 01 turns into 08 01 48 07.
    const char* canonical;
};

// Inputs a reader accepts although a writer never produces them; parsed and written again they take
// the canonical form.
const std::vector<Input>& inputTable()
{
    // Where a field occurs more than once, its kind decides. List elements add up in reading
    // order, packed or not: 08 05, then 06 07, then 08 08 give 05 06 07 08. A oneof keeps only the
    // member read last. A map entry replaces an earlier one with the same key as a whole.
    static const std::vector<Input> table = {
        {"unpacked floats", calibration::KinematicParam::default_instance(), "0D 00 00 80 3F 0D 00 00 00 40",
         "0A 08 00 00 80 3F 00 00 00 40"},
        {"unpacked doubles", imaging::AutoExposureDecreasingFactors::default_instance(),
         "09 00 00 00 00 00 00 F0 3F 09 00 00 00 00 00 00 E0 3F",
         "0A 10 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 E0 3F"},
        {"unpacked enums", edm::McuAlarmReply::default_instance(), "08 01 08 20", "0A 02 01 20"},
        {"packed and unpacked mixed", app::DataSeqReply::default_instance(), "08 05 0A 02 06 07 08 08",
         "0A 04 05 06 07 08"},
        {"unpacked sequence numbers", app::SeqInfoRequest::default_instance(), "08 03 08 04 10 01",
         "0A 02 03 04 10 01"},
        {"oneof: the member read last wins", edm::ParameterValue::default_instance(), "10 05 1D 00 00 80 3F",
         "1D 00 00 80 3F"},
        {"oneof of the entry record: last member wins", app::DataEntryReply::default_instance(),
         "3A 00 4A 00", "4A 00"},
        {"bool from any non-zero varint", tavrino::general::SessionInfo::default_instance(), "08 02",
         "08 01"},
        {"unknown field 9 goes after own fields", tavrino::general::SessionInfo::default_instance(),
         "48 07 08 01", "08 01 48 07"},
        {"reserved field 1 of EDMParam kept", calibration::EDMParam::default_instance(),
         "08 05 95 01 00 00 80 3F", "95 01 00 00 80 3F 08 05"},
        {"free field 5 of ImgSettings kept", imaging::ImgSettings::default_instance(), "28 03 08 01",
         "08 01 28 03"},
        {"free field 5 of ImgProperties kept", imaging::ImgProperties::default_instance(), "2D 00 00 80 3F",
         "2D 00 00 80 3F"},
        {"reserved field 5 of DevStatusReply kept", app::DevStatusReply::default_instance(), "28 01 20 01",
         "20 01 28 01"},
        {"wire type that does not match the field is kept", app::SeqInfoMessage::default_instance(),
         "0D 01 02 03 04", "0D 01 02 03 04"},
        {"repeated map key: the last entry stays", app::DataEntryUuidToFileNameReply::default_instance(),
         "0A 05 08 01 12 01 61 0A 05 08 01 12 01 62", "0A 05 08 01 12 01 62"},
        {"map entry without value takes the default", app::DataEntryUuidToFileNameReply::default_instance(),
         "0A 02 08 01", "0A 04 08 01 12 00"},
        {"repeated session key: the last entry stays", app::DevStatusReply::default_instance(),
         "32 05 0A 01 6B 12 00 32 07 0A 01 6B 12 02 08 01", "32 07 0A 01 6B 12 02 08 01"},
    };
    return table;
}

// Reads the bytes into a new message of the prototype's type, known only at run time. A failed
// parse is recorded but the message is still returned, since the fatal ASSERT macros can't be used
// in a function that returns a value.
std::unique_ptr<Message> parsed(const Message& prototype, const std::string& bytes)
{
    // New() hands over ownership, so the pointer goes straight into a unique_ptr. The prototype
    // itself is not changed.
    std::unique_ptr<Message> message(prototype.New());
    EXPECT_TRUE(message->ParseFromString(bytes));
    return message;
}

} // namespace

// Checks writing and reading with each row: the built message must give the bytes, and the bytes
// must survive a parse and a second write.
TEST(WireFormat, GoldenBytes)
{
    for (const Golden& golden : goldenTable()) {
        // All rows share the same assertions, so the row's name is what tells them apart in a
        // failure message.
        SCOPED_TRACE(golden.name);
        std::unique_ptr<Message> built = golden.build();
        EXPECT_EQ(toHex(built->SerializeAsString()), golden.bytes);
        // The same bytes parse back and are written again unchanged.
        std::unique_ptr<Message> back = parsed(*built, fromHex(golden.bytes));
        EXPECT_EQ(toHex(back->SerializeAsString()), golden.bytes);
    }
}

TEST(WireFormat, ReadersAcceptNonCanonicalInput)
{
    for (const Input& input : inputTable()) {
        SCOPED_TRACE(input.name);
        std::unique_ptr<Message> message = parsed(input.prototype, fromHex(input.input));
        // Compared with the canonical bytes, not with the input. This pins what happens to a
        // stored record once it is read and written again.
        EXPECT_EQ(toHex(message->SerializeAsString()), input.canonical);
    }
}

// Looks at a few of the inputs above through the accessors, because equal bytes alone don't show
// which member or value the calling code gets to see.
TEST(WireFormat, ParsedValuesOfTheSpecialInputs)
{
    edm::ParameterValue value;
    // 10 05 sets field 2 to 5, then 1D sets field 3 to 1.0. Both belong to the same oneof, so
    // reading the second clears the first.
    ASSERT_TRUE(value.ParseFromString(fromHex("10 05 1D 00 00 80 3F")));
    EXPECT_EQ(value.value_case(), edm::ParameterValue::kFloatVal);
    EXPECT_EQ(value.float_val(), 1.0f);

    app::DataEntryReply entry;
    // Two empty submessages of one oneof, fields 7 and 9. Even without content the later one
    // selects the case, and the other members must then report that they are not set.
    ASSERT_TRUE(entry.ParseFromString(fromHex("3A 00 4A 00")));
    EXPECT_EQ(entry.data_settings_case(), app::DataEntryReply::kOrientationData);
    EXPECT_FALSE(entry.has_image_settings());
    EXPECT_FALSE(entry.has_position_data());

    edm::QueryParamReply reply;
    // A oneof member records that it was set, so a zero on the wire still selects the case. If
    // zero were dropped, the reply would look like one without a value.
    ASSERT_TRUE(reply.ParseFromString(fromHex("08 00")));
    EXPECT_EQ(reply.value_case(), edm::QueryParamReply::kUintVal);

    app::DataEntryUuidToFileNameReply names;
    ASSERT_TRUE(names.ParseFromString(fromHex("0A 05 08 01 12 01 61 0A 05 08 01 12 01 62")));
    // Both entries have the key 1, so the second replaces "a" with "b" and one entry remains.
    ASSERT_EQ(names.entries().size(), 1u);
    EXPECT_EQ(names.entries().at(1), "b");

    imaging::ImgSettings settings;
    // 28 03 is field 5, which the message doesn't declare. It must neither disturb the mode that
    // follows (08 01) nor get lost, so it counts as one unknown field.
    ASSERT_TRUE(settings.ParseFromString(fromHex("28 03 08 01")));
    EXPECT_EQ(settings.mode(), imaging::ImgSettings::HDR);
    EXPECT_EQ(settings.GetReflection()->GetUnknownFields(settings).field_count(), 1);
}

TEST(WireFormat, EveryMessageAtItsDefaultsIsZeroBytes)
{
    // Reach every message type of the schema through the files' descriptors.
    const char* files[] = {"messages/general.proto", "messages/imaging.proto", "messages/calibration.proto",
                           "messages/edm.proto",     "messages/app.proto",     "messages/scanner.proto",
                           "messages/system.proto",  "messages/inertial.proto"};
    // Types still to visit, used as a stack. The order of the visits doesn't matter, as each type
    // is checked by itself.
    std::vector<const google::protobuf::Descriptor*> pending;
    for (const char* name : files) {
        const google::protobuf::FileDescriptor* file =
            google::protobuf::DescriptorPool::generated_pool()->FindFileByName(name);
        // The lookup finds only schema files whose generated code is linked into this program, and
        // it returns null for others. The check must be fatal because the pointer is used right
        // below.
        ASSERT_NE(file, nullptr) << name;
        for (int i = 0; i < file->message_type_count(); ++i)
            pending.push_back(file->message_type(i));
    }
    int checked = 0;
    while (!pending.empty()) {
        const google::protobuf::Descriptor* type = pending.back();
        pending.pop_back();
        // Nested types are pushed before the map test, so messages declared inside others are
        // reached at any depth.
        for (int i = 0; i < type->nested_type_count(); ++i)
            pending.push_back(type->nested_type(i));
        if (type->options().map_entry())
            continue; // map entries always write key and value
        SCOPED_TRACE(type->full_name());
        // The factory owns the prototype, so it is not deleted here; only the copy made by New()
        // below is.
        const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
        ASSERT_NE(prototype, nullptr);
        EXPECT_EQ(prototype->ByteSizeLong(), 0u);
        std::unique_ptr<Message> message(prototype->New());
        EXPECT_TRUE(message->ParseFromString(""));
        EXPECT_EQ(message->SerializeAsString(), "");
        ++checked;
    }
    // general 5, imaging 10, calibration 17, edm 17, app 37 (without its 3 map entries), scanner 2,
    // system 25, inertial 9.
    EXPECT_EQ(checked, 122);
}

// A float field without presence is left out only if all its bits are zero. The test takes the
// three special values in turn: plain zero, NaN and negative zero.
TEST(WireFormat, FloatZeroAndNaN)
{
    calibration::SlowMotParam slow;
    slow.set_gear_ratio(0.0f);
    EXPECT_EQ(slow.SerializeAsString(), "");

    slow.set_gear_ratio(std::numeric_limits<float>::quiet_NaN());
    const std::string nan = slow.SerializeAsString();
    // One tag byte and four value bytes. Only the size and the tag are pinned, since NaN has many
    // bit patterns; the value is checked with isnan because NaN never equals itself.
    ASSERT_EQ(nan.size(), 5u);
    EXPECT_EQ(static_cast<unsigned char>(nan[0]), 0x0D);
    calibration::SlowMotParam back;
    ASSERT_TRUE(back.ParseFromString(nan));
    EXPECT_TRUE(std::isnan(back.gear_ratio()));

    // This runtime keeps the sign of a negative zero: it writes the 4 bytes and reads -0.0 back.
    slow.set_gear_ratio(-0.0f);
    EXPECT_EQ(toHex(slow.SerializeAsString()), "0D 00 00 00 80");
    ASSERT_TRUE(back.ParseFromString(slow.SerializeAsString()));
    // Negative zero equals zero in a comparison, so this line alone would pass without the sign;
    // the signbit check after it is what proves the sign survived.
    EXPECT_EQ(back.gear_ratio(), 0.0f);
    EXPECT_TRUE(std::signbit(back.gear_ratio()));
    // ... and merging copies it like any other non-zero bit pattern.
    calibration::SlowMotParam target;
    // Starting from 2.0 makes it visible whether the merge wrote anything.
    target.set_gear_ratio(2.0f);
    target.MergeFrom(slow);
    EXPECT_TRUE(std::signbit(target.gear_ratio()));
    target.set_gear_ratio(2.0f);
    // The counterpart: a source with plain zero counts as not set, so the merge leaves 2.0 in
    // place.
    target.MergeFrom(calibration::SlowMotParam());
    EXPECT_EQ(target.gear_ratio(), 2.0f);
}
