/*
 * Exercises the text side of the logger with no Redis server: escaping a message, laying out a
 * record, reading JSON back into a map, and naming categories, status codes and components. A
 * record is made in two steps: LogRecord::escape prepares the message, then LogRecord::format
 * places it after the other fields in the caller's buffer. The expected strings are exact, so a
 * changed space or digit count fails here.
 */
#include "tavrinolog/LogRecord.h"
#include "tavrinolog/TavrinoLoggerTypes.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tgx;
using namespace tgx::tavrinoLogger;

namespace {

TEST(LogRecord, EscapesTheMessage)
{
    struct Case
    {
        std::string message;
        std::string escaped;
    };
    // The solidus is escaped as well as the quotation mark and the backslash. Control bytes
    // without a short escape, 0x7F and the bytes above it turn into one # each, so the two bytes
    // C3 A4 give ##.
    const Case cases[] = {
        {"a\"b/c\\d", "a\\\"b\\/c\\\\d"},
        {"tab\tline\n", "tab\\tline\\n"},
        {"\b\f\r", "\\b\\f\\r"},
        {"bell\x07", "bell#"},
        {"\xC3\xA4", "##"},
        {std::string("nul\0x", 5), "nul#x"},
        {"\x7F~ ", "#~ "},
    };
    for (const Case& c : cases) {
        std::string escaped;
        // The size goes in explicitly; without it the message with a NUL inside would end after
        // "nul".
        LogRecord::escape(c.message.data(), c.message.size(), escaped);
        EXPECT_EQ(c.escaped, escaped) << c.message;
    }
}

TEST(LogRecord, FormatHasTheFixedLayout)
{
    std::string escaped;
    LogRecord::escape("hi \"you\"", 8, escaped);
    char buffer[LogRecord::BUFFER_SIZE];
    // Times are rounded, not cut: six decimals turn .1234567 into .123457, and four turn 12.34567
    // into 12.3457.
    const LogRecord::Fields fields{1700000000.1234567, 12.34567, 42, "main", "INFO", "src", "fn"};
    const std::size_t length = LogRecord::format(buffer, fields, escaped);
    const std::string expected =
        "{\"TSE\":\"1700000000.123457\", \"T\":\"12.3457\", \"P\":\"42\", \"THR\":\"main\", "
        "\"C\":\"INFO\", \"S\":\"src\", \"F\":\"fn\", \"M\":\"hi \\\"you\\\"\"}";
    EXPECT_EQ(expected, std::string(buffer, length));
    // format returns the length without the terminating NUL, and the buffer is terminated.
    EXPECT_EQ(expected.size(), std::strlen(buffer));

    // Thread, category, source and function are the programs' own names: they go in as they are.
    const LogRecord::Fields named{0, 0, 1, "w/1", "INFO", "lib/src", "tgx::Host::run/2"};
    const std::string record(buffer, LogRecord::format(buffer, named, escaped));
    EXPECT_NE(std::string::npos,
              record.find("\"THR\":\"w/1\", \"C\":\"INFO\", \"S\":\"lib/src\", \"F\":\"tgx::Host::run/2\""))
        << record;
}

TEST(LogRecord, Json2Entry)
{
    // json2Entry merges into the map: M is overwritten, keep survives, and the number 5 arrives as
    // text.
    std::map<std::string, std::string> entry{{"keep", "me"}, {"M", "old"}};
    EXPECT_TRUE(json2Entry(entry, "{\"M\":\"new\", \"n\":5}"));
    EXPECT_EQ("new", entry["M"]);
    EXPECT_EQ("me", entry["keep"]);
    EXPECT_EQ("5", entry["n"]);
    std::map<std::string, std::string> empty;
    EXPECT_TRUE(json2Entry(empty, "{}"));
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(json2Entry(empty, "not json"));
    EXPECT_FALSE(json2Entry(empty, "{\"M\":\"cut"));
}

TEST(LoggerTypes, Texts)
{
    EXPECT_STREQ("FINEST", cat2String(FINEST));
    EXPECT_STREQ("DEBUG", cat2String(DEBUG));
    EXPECT_STREQ("TRACE", cat2String(TRACE));
    EXPECT_STREQ("INFO", cat2String(INFO));
    EXPECT_STREQ("WARN", cat2String(WARN));
    EXPECT_STREQ("ERROR", cat2String(ERROR));
    EXPECT_STREQ("FATAL", cat2String(FATAL));
    EXPECT_STREQ("EMERG", cat2String(EMERG));
    EXPECT_STREQ("UNKNOWN", cat2String(static_cast<Category>(3)));
    EXPECT_STREQ("UNKNOWN", cat2String(static_cast<Category>(0)));

    EXPECT_EQ("OK", statusCode2Str(OK));
    // OK shares the category ERROR, while an unknown status yields category 0, which cat2String
    // calls UNKNOWN.
    EXPECT_EQ(ERROR, statusCode2Cat(OK));
    EXPECT_EQ("ERR_TEMPERATURE_CRIT", statusCode2Str(ERR_TEMPERATURE_CRIT));
    EXPECT_EQ(ERROR, statusCode2Cat(ERR_TEMPERATURE_CRIT));
    EXPECT_EQ("FATAL_CALIB", statusCode2Str(FATAL_CALIB));
    EXPECT_EQ(FATAL, statusCode2Cat(FATAL_OTHER));
    EXPECT_EQ("WARN_LOW_BATTERY", statusCode2Str(WARN_LOW_BATTERY));
    EXPECT_EQ(WARN, statusCode2Cat(WARN_LOW_BATTERY));
    EXPECT_EQ("WARN: STATUSCODE ?!", statusCode2Str(static_cast<Status>(99)));
    EXPECT_EQ(0u, static_cast<unsigned>(statusCode2Cat(static_cast<Status>(99))));

    EXPECT_EQ("UNSPEC", component2Str(UNSPEC));
    EXPECT_EQ("IRCAM", component2Str(IRCAM));
    EXPECT_EQ("SANG", component2Str(SANG));
    EXPECT_EQ("WARN: COMPONENT ?!", component2Str(static_cast<Component>(18)));

    EXPECT_EQ("ERR_COMM:lost link", createStatusCodeWithMessage(ERR_COMM, "lost link"));
}

} // namespace
