// Walks the generated descriptor pool and compares every file, message, field and enum of the schema
// with the table in SchemaTable.cpp, so a slip in a field number, type or declaration order shows up
// as a one-line difference.
#include "SchemaTable.h"

#include <messages/app.pb.h>
#include <messages/calibration.pb.h>
#include <messages/edm.pb.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using namespace tavrino_messages_test;

namespace {

// Messages and enums give their full name with package and outer types, so a field that switches
// to a type of the same short name elsewhere still differs. Scalars give the schema keyword, such
// as uint32.
std::string typeOf(const FieldDescriptor* field)
{
    switch (field->type()) {
    case FieldDescriptor::TYPE_MESSAGE:
    // A group has a message type behind it just as a message field does, so both are named the
    // same way.
    case FieldDescriptor::TYPE_GROUP:
        return field->message_type()->full_name();
    case FieldDescriptor::TYPE_ENUM:
        return field->enum_type()->full_name();
    default:
        return field->type_name();
    }
}

// Writes the number, the name, an optional label, the type and optional trailing marks, separated
// by single blanks. Field 2 of ParameterValue becomes "2 uint_val oneof(value) uint32". The
// wording is the format of the table, so a change here means changing the rows as well.
std::string describeField(const FieldDescriptor* field)
{
    std::ostringstream out;
    out << field->number() << ' ' << field->name() << ' ';
    // A map field is stored as a repeated field of a generated entry message. It's caught first
    // because otherwise session would read as "repeated tavrino.app.DevStatusReply.SessionEntry"
    // instead of "map<string,tavrino.general.SessionInfo>".
    if (field->is_map()) {
        const Descriptor* entry = field->message_type();
        out << "map<" << typeOf(entry->map_key()) << ',' << typeOf(entry->map_value()) << '>';
        return out.str();
    }
    if (field->is_repeated())
        out << "repeated ";
    // The real variant skips the one-member oneof that protobuf creates behind a proto3 optional
    // field; such a field gets the " optional" mark below instead.
    if (field->real_containing_oneof())
        out << "oneof(" << field->real_containing_oneof()->name() << ") ";
    out << typeOf(field);
    // Proto3 packs repeated numeric fields by default, so only a departure from that is written.
    // Strings, bytes and messages can't be packed and get no mark.
    if (field->is_repeated() && field->is_packable() && !field->is_packed())
        out << " unpacked";
    // Marks explicit presence, which changes the generated interface but not the field's number or
    // type.
    if (field->has_optional_keyword())
        out << " optional";
    return out.str();
}

// field(i) counts in declaration order, not by number, so CamParam reads 2, 3, 6, 5 and so on.
// Reordering fields in the schema therefore changes the text even though the wire format stays the
// same.
std::string describeFields(const Descriptor* message)
{
    std::string text;
    for (int i = 0; i < message->field_count(); ++i) {
        if (i)
            text += "; ";
        text += describeField(message->field(i));
    }
    return text;
}

// Gives the ranges in declaration order with a blank between them, or an empty text when the
// message reserves no number.
std::string describeReserved(const Descriptor* message)
{
    std::string text;
    for (int i = 0; i < message->reserved_range_count(); ++i) {
        const Descriptor::ReservedRange* range = message->reserved_range(i);
        if (i)
            text += ' ';
        // The descriptor's end is exclusive, while the table shows both ends inclusive: a single
        // reserved 5 is stored as 5 and 6 and printed as "5-5", and 1 to 6 is stored as 1 and 7
        // and printed as "1-6".
        text += std::to_string(range->start) + '-' + std::to_string(range->end - 1);
    }
    return text;
}

// Values come in declaration order as name=number, so both a renumbering and a move within the
// enum change the text.
std::string describeValues(const EnumDescriptor* e)
{
    std::string text;
    for (int i = 0; i < e->value_count(); ++i) {
        if (i)
            text += ' ';
        text += e->value(i)->name() + '=' + std::to_string(e->value(i)->number());
    }
    return text;
}

// Adds the message before its nested types, and its own enums before those of the nested types.
// For DevStatusReply the messages come out as DevStatusReply, StatusDetails, SessionEntry; map
// entries are nested types too and are collected like the others. The vectors are appended to, not
// cleared.
void collect(const Descriptor* message, std::vector<const Descriptor*>& messages,
             std::vector<const EnumDescriptor*>& enums)
{
    messages.push_back(message);
    for (int i = 0; i < message->enum_type_count(); ++i)
        enums.push_back(message->enum_type(i));
    for (int i = 0; i < message->nested_type_count(); ++i)
        collect(message->nested_type(i), messages, enums);
}

// The generated pool holds the files whose generated code is linked into the program. The result
// is null for a name that isn't registered there, and the callers assert on that before using it.
const FileDescriptor* schemaFile(const std::string& name)
{
    return DescriptorPool::generated_pool()->FindFileByName(name);
}

// Every type of the schema, files in table order, each file depth first in declaration order.
void collectSchema(std::vector<const Descriptor*>& messages, std::vector<const EnumDescriptor*>& enums)
{
    for (int f = 0; f < kFileCount; ++f) {
        const FileDescriptor* file = schemaFile(kFiles[f].name);
        // A fatal assertion needs a void function, which is why the lists come back through
        // references. It leaves only this function: the caller goes on with partial lists, and its
        // own comparison of names then fails before any row is indexed.
        ASSERT_NE(file, nullptr) << kFiles[f].name;
        // File-level enums go in before those nested in messages, so ApiVersion precedes
        // DevStatusReply.Status in the table.
        for (int i = 0; i < file->enum_type_count(); ++i)
            enums.push_back(file->enum_type(i));
        for (int i = 0; i < file->message_type_count(); ++i)
            collect(file->message_type(i), messages, enums);
    }
}

// Puts the separator between parts only, with none at either end, so the table texts must not end
// in one.
std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            text += separator;
        text += parts[i];
    }
    return text;
}

} // namespace

// Compares each file by the name other schema files use to import it. Only top-level types are
// listed here; nested ones are covered by the message and enum tests.
TEST(SchemaDescriptors, FilesAreRegisteredUnderTheirImportNamesWithTheirHeaders)
{
    for (int f = 0; f < kFileCount; ++f) {
        const FileRow& row = kFiles[f];
        // Adds the file name to each failure in this round of the loop, since the expectations
        // alone don't say which row they belong to.
        SCOPED_TRACE(row.name);
        const FileDescriptor* file = schemaFile(row.name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
        EXPECT_EQ(file->package(), row.package);

        std::vector<std::string> imports, messages, enums;
        for (int i = 0; i < file->dependency_count(); ++i)
            imports.push_back(file->dependency(i)->name());
        for (int i = 0; i < file->message_type_count(); ++i)
            messages.push_back(file->message_type(i)->name());
        for (int i = 0; i < file->enum_type_count(); ++i)
            enums.push_back(file->enum_type(i)->name());
        // Imports are joined with a comma and no blank, type names with a single blank, all in
        // declaration order.
        EXPECT_EQ(joined(imports, ","), row.imports);
        EXPECT_EQ(joined(messages, " "), row.messages);
        EXPECT_EQ(joined(enums, " "), row.enums);
        EXPECT_EQ(file->service_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);

        // The C# namespace is the only file option.
        google::protobuf::FileOptions expected;
        expected.set_csharp_namespace(row.csharpNamespace);
        // Comparing the serialized bytes catches an option that is added as well as one that is
        // changed, without naming each possible option.
        EXPECT_EQ(file->options().SerializeAsString(), expected.SerializeAsString());
    }
}

// Works in two stages: the list of full names must match first, then each message is compared with
// the row at the same index.
TEST(SchemaDescriptors, MessagesMatchTheTableInDeclarationOrder)
{
    std::vector<const Descriptor*> messages;
    std::vector<const EnumDescriptor*> enums;
    collectSchema(messages, enums);

    std::vector<std::string> names, expectedNames;
    for (const Descriptor* message : messages)
        names.push_back(message->full_name());
    for (int i = 0; i < kMessageCount; ++i)
        expectedNames.push_back(kMessages[i].fullName);
    // Must be fatal, because the loop below indexes messages with the table's count and would run
    // past the end if a type were absent from the schema.
    ASSERT_EQ(names, expectedNames);

    for (int i = 0; i < kMessageCount; ++i) {
        SCOPED_TRACE(kMessages[i].fullName);
        EXPECT_EQ(describeFields(messages[i]), kMessages[i].fields);
        EXPECT_EQ(describeReserved(messages[i]), kMessages[i].reserved);
        // Reserved names are not part of the text from describeReserved, so they are ruled out
        // here.
        EXPECT_EQ(messages[i]->reserved_name_count(), 0);
        // Only the compiler's own map-entry marks carry options.
        if (!messages[i]->options().map_entry()) {
            // Empty options serialize to 0 bytes, so a deprecated mark, for instance, would fail
            // here.
            EXPECT_EQ(messages[i]->options().ByteSizeLong(), 0u);
        }
        for (int f = 0; f < messages[i]->field_count(); ++f) {
            // Covers options that describeField doesn't write out, such as deprecated.
            EXPECT_EQ(messages[i]->field(f)->options().ByteSizeLong(), 0u);
            // True only where the schema spells out a JSON name; the name derived by default
            // doesn't count.
            EXPECT_FALSE(messages[i]->field(f)->has_json_name());
        }
    }
}

// Same two stages as for messages. The messages are collected as well, because nested enums are
// reached only by walking through them.
TEST(SchemaDescriptors, EnumsMatchTheTableInDeclarationOrder)
{
    std::vector<const Descriptor*> messages;
    std::vector<const EnumDescriptor*> enums;
    collectSchema(messages, enums);

    std::vector<std::string> names, expectedNames;
    for (const EnumDescriptor* e : enums)
        names.push_back(e->full_name());
    for (int i = 0; i < kEnumCount; ++i)
        expectedNames.push_back(kEnums[i].fullName);
    // Fatal for the same reason as in the message test: enums is indexed with kEnumCount below.
    ASSERT_EQ(names, expectedNames);

    for (int i = 0; i < kEnumCount; ++i) {
        SCOPED_TRACE(kEnums[i].fullName);
        EXPECT_EQ(describeValues(enums[i]), kEnums[i].values);
        EXPECT_EQ(enums[i]->options().ByteSizeLong(), 0u);
    }
}

// Counts one file straight from its descriptor, without the table. The 40 messages are 34
// top-level ones and 6 nested ones, three of which are map entries; the 12 enums are ApiVersion
// and 11 nested in messages.
TEST(SchemaDescriptors, AppFileHoldsFortyMessageTypesAndTwelveEnums)
{
    std::vector<const Descriptor*> messages;
    std::vector<const EnumDescriptor*> enums;
    const FileDescriptor* app = schemaFile("messages/app.proto");
    ASSERT_NE(app, nullptr);
    for (int i = 0; i < app->enum_type_count(); ++i)
        enums.push_back(app->enum_type(i));
    for (int i = 0; i < app->message_type_count(); ++i)
        collect(app->message_type(i), messages, enums);
    EXPECT_EQ(messages.size(), 40u);
    EXPECT_EQ(enums.size(), 12u);
}

// Uses the generated C++ names directly, so a changed package, nesting or accessor name already
// stops the build, while the expectations tie those classes to the descriptors in the pool.
TEST(SchemaDescriptors, GeneratedClassesCarryTheirDescriptors)
{
    // Nested types are named after their outer and inner names, in the package's namespace.
    EXPECT_EQ(tavrino::app::DevStatusReply_StatusDetails::descriptor()->full_name(),
              "tavrino.app.DevStatusReply.StatusDetails");
    EXPECT_EQ(tavrino::calibration::EDMParam_APDParam::descriptor()->full_name(),
              "tavrino.calibration.EDMParam.APDParam");
    EXPECT_EQ(tavrino::calibration::CamSysParam_MessageEntry::descriptor()->full_name(),
              "tavrino.calibration.CamSysParam.MessageEntry");
    EXPECT_EQ(tavrino::app::SeqInfoMessage::descriptor()->file()->name(), "messages/app.proto");
    EXPECT_EQ(tavrino::edm::QueryParamReply::descriptor()->file()->name(), "messages/edm.proto");

    // The one camel-case field name gets lower-case accessors.
    tavrino::calibration::CamSysParam cam;
    // Asking for the mutable submessage creates it, which is what makes has_captureparam true.
    cam.mutable_captureparam()->set_auto_expose_factor(2.0f);
    EXPECT_TRUE(cam.has_captureparam());

    // Reflection lists enum values in declaration order, not by number.
    const EnumDescriptor* format = tavrino::imaging::ImgSettings_Format_descriptor();
    // The argument is a position, not a number: position 1 is RAW10, position 2 is
    // RAW10_JPEG12CMYK with number 6, and position 4 is RAW16, whose number is 2.
    EXPECT_EQ(format->value(1)->name(), "RAW10");
    EXPECT_EQ(format->value(2)->number(), 6);
    EXPECT_EQ(format->value(4)->name(), "RAW16");
}

// Samples both sides of each enum's edges instead of trying every value. ApiVersion is the one
// enum here with gaps: above 0 its values run from 65536 to 68864 in steps of 256, so 65537 lies
// between two declared values and must be refused.
TEST(SchemaDescriptors, EnumValidityHelpersAcceptExactlyTheDeclaredValues)
{
    // Each enum has its own generated check taking a plain int, so a function pointer lets one
    // loop run them all.
    struct Case
    {
        const char* name;
        bool (*isValid)(int);
        std::vector<int> valid;
        std::vector<int> invalid;
    };
    const std::vector<Case> cases = {
        {"CamID", tavrino::imaging::CamSelector_CamID_IsValid, {0, 1, 4}, {-1, 5, 9}},
        {"Format", tavrino::imaging::ImgSettings_Format_IsValid, {0, 3, 5, 7}, {8, -1}},
        {"McuAlarm", tavrino::edm::McuAlarmReply_McuAlarm_IsValid, {0, 32, 33}, {34, 40}},
        {"MsrMode", tavrino::edm::NimbraReq_MsrMode_IsValid, {0, 9, 13}, {14}},
        {"ApiVersion", tavrino::app::ApiVersion_IsValid, {0, 65536, 68608, 68864}, {1, 65537, 68865}},
        {"StatusCode", tavrino::app::DevStatusReply_StatusCode_IsValid, {0, 11, 14, 16}, {17}},
        {"StatusComponent", tavrino::app::DevStatusReply_StatusComponent_IsValid, {0, 17}, {18}},
        {"Status", tavrino::app::DevStatusReply_Status_IsValid, {0, 8}, {9}},
        {"SequenceState", tavrino::app::SeqInfoMessage_SequenceState_IsValid, {0, 7}, {8, 9}},
    };
    for (const Case& c : cases) {
        // The name tells which enum failed; the value is added by the expectation itself.
        SCOPED_TRACE(c.name);
        for (int v : c.valid)
            EXPECT_TRUE(c.isValid(v)) << v;
        for (int v : c.invalid)
            EXPECT_FALSE(c.isValid(v)) << v;
    }
}
