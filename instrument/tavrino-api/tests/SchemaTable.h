#pragma once

// The schema as its stored and wire formats fix it: files, message types with their fields in
// declaration order, and enums with their values in declaration order. Rows follow the files'
// declaration order depth first (a message, then its enums, then its nested messages).
namespace tavrino_messages_test {

struct FileRow
{
    const char* name;
    const char* package;
    const char* imports; // comma-separated, in import order
    const char* csharpNamespace;
    const char* messages; // top-level messages, space-separated, in declaration order
    const char* enums;    // top-level enums
};

// Field tokens: "<number> <name> [repeated|map K,|oneof(<name>)] <type>", separated by "; ".
// Scalar types by their proto name, message and enum types by their full name.
struct MessageRow
{
    const char* fullName;
    const char* fields;
    const char* reserved; // inclusive ranges, space-separated ("1-6 8-10")
};

struct EnumRow
{
    const char* fullName;
    const char* values; // "NAME=number" in declaration order, space-separated
};

extern const FileRow kFiles[];
extern const int kFileCount;
extern const MessageRow kMessages[];
extern const int kMessageCount;
extern const EnumRow kEnums[];
extern const int kEnumCount;

} // namespace tavrino_messages_test
