/*
 * Covers the text forms of a Sample: single elements to and from text, whole samples as XML nodes,
 * and values taken from JSON objects. Element tests write a text into a sample and read it back
 * through ToString(), comparing floating-point output with a slower reference that searches for
 * the shortest digits. The node tests write a sample through an XML archive, read it again, and
 * check what malformed or partial records do. The JSON tests apply several objects to one sample
 * in turn, so later steps build on the values set earlier.
 */
#include "TestTypes.h"

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

using arvolt::BaseType;
using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::SerializationException;
using arvolt::core::serialization::Serializer;
using arvolt::core::serialization::XmlArchive;
using arvolt::core::streamcore::EntryNotFoundException;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::SetFromString;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::ToString;
using arvolt::utils::Version;

namespace {

using streamcore_test::NamedParent;

// Parses text into the one element of an entry of that type and gives its text back, or the failure.
std::string parsed(BaseType type, std::string const& text)
{
    NamedParent parent("T");
    StreamType streamType(Version(1, 0, 0), &parent);
    streamType.Add("e", type, 1);
    Sample sample(&streamType);
    // A text entry starts empty whatever count it is declared with, so it is given one character
    // for element 0 to exist.
    if (type == BaseType::String) {
        sample.Set(0, std::string(1, 'z'));
    }
    try {
        // The index with a string argument parses the text into one element; without an index a
        // string would replace the whole entry. Range errors keep their message, syntax errors are
        // reduced to one word.
        sample.Set(0, 0, text);
    } catch (std::out_of_range const& e) {
        return std::string("range: ") + e.what();
    } catch (Poco::SyntaxException const&) {
        return "syntax";
    }
    return ToString(&sample, 0, 0);
}

} // namespace

TEST(ElementText, ParseCasesPerType)
{
    struct Case
    {
        BaseType type;
        std::string text;
        std::string expected;
    };
    // Leading blanks are skipped and text behind the number is ignored, so "  42 apples" gives 42,
    // but a text without digits is a syntax error. A comma does not end a number: "1,000" is out
    // of range for Int8 rather than 1. Unsigned types refuse "-1" instead of wrapping it, yet take
    // "-0". A text element is given by its character code, 104 for "h", and unprintable ones read
    // back as "?". Bool takes numbers only, and any nonzero one becomes 1.
    Case const cases[] = {
        {BaseType::Int8, "-128", "-128"},
        {BaseType::Int8, "127", "127"},
        {BaseType::Int8, "200", "range: Value out of range (int8_t): 200"},
        {BaseType::Int8, "1,000", "range: Value out of range (int8_t): 1,000"},
        {BaseType::Int8, "", "syntax"},
        {BaseType::Int8, "x", "syntax"},
        {BaseType::UInt8, "200", "200"},
        {BaseType::UInt8, "-1", "range: Value out of range (uint8_t): -1"},
        {BaseType::UInt8, "256", "range: Value out of range (uint8_t): 256"},
        {BaseType::String, "104", "h"},
        {BaseType::String, "10", "?"},
        {BaseType::Int16, "-32768", "-32768"},
        {BaseType::Int16, "32768", "range: Value out of range (int16_t): 32768"},
        {BaseType::Int32, "  42 apples", "42"},
        {BaseType::Int32, "2147483647", "2147483647"},
        {BaseType::Int32, "2147483648", "range: Value out of range (int32_t): 2147483648"},
        {BaseType::Int32, "-2147483649", "range: Value out of range (int32_t): -2147483649"},
        {BaseType::Int32, "no digits", "syntax"},
        {BaseType::Int32, "", "syntax"},
        {BaseType::Int64, "-9223372036854775808", "-9223372036854775808"},
        {BaseType::Int64, "9223372036854775808", "range: Value out of range (int64_t): 9223372036854775808"},
        {BaseType::UInt16, "65535", "65535"},
        {BaseType::UInt16, "65536", "range: Value out of range (uint16_t): 65536"},
        {BaseType::UInt32, "4294967295", "4294967295"},
        {BaseType::UInt32, "-1", "range: Value out of range (uint32_t): -1"},
        {BaseType::UInt32, "-0", "0"},
        {BaseType::UInt64, "18446744073709551615", "18446744073709551615"},
        {BaseType::UInt64, "18446744073709551616",
         "range: Value out of range (uint64_t): 18446744073709551616"},
        {BaseType::Float, "0.1", "0.1"},
        {BaseType::Float, "1e20", "1e+20"},
        {BaseType::Float, "1e39", "range: Value out of range (float): 1e39"},
        {BaseType::Float, "abc", "syntax"},
        {BaseType::Double, "2.5e-3x", "0.0025"},
        {BaseType::Double, "1e400", "range: Value out of range (double): 1e400"},
        {BaseType::Bool, "1", "1"},
        {BaseType::Bool, "0", "0"},
        {BaseType::Bool, "7", "1"},
        {BaseType::Bool, "true", "syntax"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(parsed(c.type, c.text), c.expected) << ToString(c.type) << " '" << c.text << "'";
    }
}

TEST(ElementText, FloatingTextsReadBackExactly)
{
    NamedParent parent("T");
    StreamType type(Version(1, 0, 0), &parent);
    type.Add("f", BaseType::Float, 1).Add("d", BaseType::Double, 1);
    Sample sample(&type);
    // These are values that need many digits, lie at the ends of the normal range or are not
    // exact: 16777217 is 2^24 + 1, which a float cannot hold, so it is stored as 16777216.
    float const floats[] = {1.0f / 3.0f, 0.1f, 16777217.0f, 3.4028235e38f, 1.17549435e-38f, -2.5f, 0.0f};
    for (float value : floats) {
        sample.Set(0, 0, value);
        std::string const text = ToString(&sample, 0, 0);
        Sample back(&type);
        back.Set(0, 0, text);
        EXPECT_EQ(back.GetFloat(0, 0), value) << text;
        // A sign, nine digits, a point and an exponent such as e-38 make 15 characters, so a
        // longer text carries digits that are not needed.
        EXPECT_LE(text.size(), 16u) << text;
    }
    // 4.94e-324 is the smallest positive double; a conversion that flushes such values to zero
    // would fail here.
    double const doubles[] = {1.0 / 3.0, 0.1, 1e300, 4.9406564584124654e-324, 123456789.123456789, -0.0};
    for (double value : doubles) {
        sample.Set(1, 0, value);
        std::string const text = ToString(&sample, 1, 0);
        Sample back(&type);
        back.Set(1, 0, text);
        EXPECT_EQ(back.GetDouble(1, 0), value) << text;
    }
    sample.Set(0, 0, 0.1f);
    EXPECT_EQ(ToString(&sample, 0, 0), "0.1");
    sample.Set(1, 0, 0.5);
    EXPECT_EQ(ToString(&sample, 1, 0), "0.5");
}

// The texts the stream forms have always given: the smallest "%g" precision that reads back.
template <class T> std::string referenceText(T value)
{
    std::string text;
    // max_digits10 is 9 for float and 17 for double, enough digits for any finite value to read
    // back exactly. For 100.0 one digit is enough, so the result is "1e+02" and not "100".
    for (int digits = 1; digits <= std::numeric_limits<T>::max_digits10; ++digits) {
        std::ostringstream out;
        out.precision(digits);
        out << value;
        text = out.str();
        std::istringstream in(text);
        T back{};
        // NaN never equals itself and needs its own test. Infinity and NaN print alike at every
        // precision, so their text is right even if the read fails and the loop runs to its end.
        if ((in >> back) && (back == value || std::isnan(value))) {
            break;
        }
    }
    return text;
}

TEST(ElementText, FloatingTextsKeepTheirDigits)
{
    NamedParent parent("T");
    StreamType type(Version(1, 0, 0), &parent);
    type.Add("f", BaseType::Float, 1).Add("d", BaseType::Double, 1);
    Sample sample(&type);
    // The list covers both sides of the switch to exponent form (0.0001 stays fixed, 0.00001
    // becomes 1e-05), powers of ten around 17 digits, the extremes of the range, and both signs of
    // zero, infinity and NaN. Comparing texts also checks the sign of -0.0, which a numeric
    // comparison would miss.
    double const doubles[] = {0.0,
                              -0.0,
                              1.0,
                              100.0,
                              1e15,
                              1e16,
                              1e17,
                              123456789012345680.0,
                              0.0001,
                              0.00001,
                              0.000123,
                              1.5e-5,
                              5e-324,
                              2.2250738585072014e-308,
                              1.7976931348623157e308,
                              1.0 / 3.0,
                              -2.5,
                              9.999999999999999e22,
                              1e21,
                              1e-7,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::nan(""),
                              -std::nan("")};
    for (double value : doubles) {
        sample.Set(1, 0, value);
        EXPECT_EQ(ToString(&sample, 1, 0), referenceText(value));
    }
    // Bit patterns spread over every exponent, through a fixed generator so failures repeat.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // Each step is a shift and an exclusive or. Zero would stay zero for good, so the start value
    // must not be zero.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t const bits = next();
        double d;
        // Copies the bits as they are, so infinities, NaNs and subnormal numbers can turn up as
        // well.
        std::memcpy(&d, &bits, sizeof d);
        sample.Set(1, 0, d);
        // Stops at the first mismatch and prints the bits, from which the exact value can be
        // rebuilt.
        ASSERT_EQ(ToString(&sample, 1, 0), referenceText(d)) << bits;
        auto const low = static_cast<std::uint32_t>(bits);
        float f;
        std::memcpy(&f, &low, sizeof f);
        sample.Set(0, 0, f);
        ASSERT_EQ(ToString(&sample, 0, 0), referenceText(f)) << low;
    }
}

// Leaves digits on the stack where the next call's buffers go, as other work may.
__attribute__((noinline)) void litterStack()
{
    // volatile keeps the writes from being dropped as unused, and noinline gives the array a stack
    // frame of its own that is released on return.
    volatile char junk[4096];
    for (auto& c : junk)
        c = '7';
}

TEST(ElementText, TextsDependOnlyOnTheValue)
{
    NamedParent parent("T");
    StreamType type(Version(1, 0, 0), &parent);
    type.Add("f", BaseType::Float, 1).Add("d", BaseType::Double, 1);
    Sample sample(&type);
    struct Row
    {
        float f;
        double d;
        char const* fText;
        char const* dText;
    };
    // Short, known texts: if a conversion used a buffer byte it had not written, a stray 7 could
    // turn "2.25" into something longer.
    for (Row const& row :
         {Row{2.25f, 2.25, "2.25", "2.25"}, Row{605997.0f, 605997.0, "605997", "605997"},
          Row{1e-5f, 1e-5, "1e-05", "1e-05"}, Row{123456.0f, 1234567.0, "123456", "1234567"}}) {
        sample.Set(0, 0, row.f);
        sample.Set(1, 0, row.d);
        litterStack();
        EXPECT_EQ(ToString(&sample, 0, 0), row.fText);
        // Repeated because the calls in between have used the same stretch of stack.
        litterStack();
        EXPECT_EQ(ToString(&sample, 1, 0), row.dText);
    }
}

TEST(ElementText, ByNameAndInvalidEntry)
{
    NamedParent parent("T");
    StreamType type(Version(1, 0, 0), &parent);
    type.Add("n", BaseType::Int32, 1);
    Sample sample(&type);
    sample.Set(0, 0, -7);
    EXPECT_EQ(ToString(&sample, "n", 0), "-7");
    // The invalid id gives an empty text, whereas an unknown name throws.
    EXPECT_EQ(ToString(&sample, StreamType::invalidEntryId, 0), "");
    EXPECT_THROW(ToString(&sample, "missing", 0), EntryNotFoundException);
    EXPECT_THROW(ToString(&sample, 0, 1), std::out_of_range);
    EXPECT_EQ(ToString(12), "12");
    EXPECT_EQ(ToString(4000000000u), "4000000000");
    unsigned char element = 0;
    EXPECT_THROW(SetFromString(BaseType::None, "1", &element), std::runtime_error);
    // Only the absence of an exception is checked here, not what the element holds; None, in
    // contrast, is refused above.
    EXPECT_NO_THROW(SetFromString(static_cast<BaseType>(13), "1", &element));
}

namespace {

class SampleNodeForm : public ::testing::Test
{
protected:
    SampleNodeForm() : parent("Reading"), type(Version(1, 0, 0), &parent)
    {
        type.Add("values", BaseType::Int32, 3)
            .Add("flags", BaseType::Bool, 2)
            .Add("word", BaseType::String, 0);
    }

    // Wraps the entries and the time stamp in a complete document and builds a sample from its
    // root. The archive ends with this call, so the sample must hold its values itself. Errors
    // while reading pass through to the caller.
    Sample read(std::string const& entries, std::string const& stamp = "<TimeStamp>77</TimeStamp>")
    {
        std::istringstream in("<Sample>" + stamp + "<Entries>" + entries + "</Entries></Sample>");
        XmlArchive archive(in);
        return Sample(&type, serializer, archive.GetRoot());
    }

    // The type is constructed with the parent's address, so the order of these two members
    // matters.
    NamedParent parent;
    StreamType type;
    Serializer<NodeRef> const serializer{};
};

} // namespace

TEST_F(SampleNodeForm, WrittenAndReadBackEqual)
{
    // Poco time stamps count microseconds since 1970, and the node holds that number unchanged.
    Sample sample(&type, Poco::Timestamp(1700000000123456));
    sample.Set(0, 0, 1);
    sample.Set(0, 1, 2);
    sample.Set(0, 2, 3);
    sample.Set(1, 0, true);
    sample.Set(1, 1, false);
    sample.Set(2, std::string("hello"));
    XmlArchive archive("Sample");
    NodeRef root = archive.GetRoot();
    sample.Serialize(serializer, root);
    EXPECT_EQ(root["TimeStamp"].GetValue(), "1700000000123456");
    // Entries are written in the order of the type, so the indexes below match those used with
    // Set().
    std::vector<NodeRef> const entries = root["Entries"].GetNodes();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["Key"].GetValue(), "values");
    // Elements are joined with semicolons, while a text is written as one piece.
    EXPECT_EQ(entries[0]["Value"].GetValue(), "1;2;3");
    EXPECT_EQ(entries[1]["Value"].GetValue(), "1;0");
    EXPECT_EQ(entries[2]["Value"].GetValue(), "hello");

    // Goes through the saved XML text and not just the nodes in memory, so writing and parsing the
    // document are covered too.
    std::ostringstream out;
    archive.Save(out);
    std::istringstream in(out.str());
    XmlArchive const reread(in);
    Sample const back(&type, serializer, reread.GetRoot());
    EXPECT_TRUE(back == sample);
}

TEST_F(SampleNodeForm, StringValuesLoseOnlyUnprintableBytes)
{
    Sample sample(&type);
    sample.Set(2, std::string("word\n\x01"));
    XmlArchive archive("Sample");
    NodeRef root = archive.GetRoot();
    sample.Serialize(serializer, root);
    // Each unprintable byte becomes one "?", so the length stays six, but the bytes themselves
    // cannot be recovered from this form.
    EXPECT_EQ(root["Entries"].GetNodes()[2]["Value"].GetValue(), "word??");
}

TEST_F(SampleNodeForm, ValueListsGrowButNeverShrink)
{
    // One value fills element 0 only; the declared three elements remain, the others at zero. Key
    // and Value are given as attributes here.
    Sample const one = read("<Entry Key='values' Value='5'/>");
    EXPECT_EQ(one.GetSize(0), 3u);
    EXPECT_EQ(one.GetInt32(0, 0), 5);
    EXPECT_EQ(one.GetInt32(0, 1), 0);
    EXPECT_EQ(one.GetTimeStamp(), Poco::Timestamp(77));

    // A fourth value enlarges the entry beyond its declared size.
    Sample const four = read("<Entry Key='values' Value='1;2;3;4'/>");
    EXPECT_EQ(four.GetSize(0), 4u);
    EXPECT_EQ(four.GetInt32(0, 3), 4);

    // A separator at the very end adds no element, unlike an empty part in the middle, which is an
    // error.
    Sample const trailing = read("<Entry Key='values' Value='1;2;'/>");
    EXPECT_EQ(trailing.GetSize(0), 3u);
    EXPECT_EQ(trailing.GetInt32(0, 1), 2);

    // The node's name does not have to be Entry. Records are applied in order, so a later one
    // overwrites the elements it names.
    Sample const repeated = read("<Entry Key='values' Value='9'/><Item Key='values' Value='8;7'/>");
    EXPECT_EQ(repeated.GetInt32(0, 0), 8);
    EXPECT_EQ(repeated.GetInt32(0, 1), 7);
}

TEST_F(SampleNodeForm, BadRecordsFailTheRead)
{
    EXPECT_THROW(read("<Entry Key='nothing' Value='1'/>"), EntryNotFoundException);
    try {
        read("<Entry Value='1'/>");
        FAIL() << "no exception";
    } catch (SerializationException const& e) {
        // The message carries the path from the root to the missing node, which lets a user find
        // the bad record.
        EXPECT_EQ(std::string(e.what()),
                  "Value at position 'Sample/Entries/Entry/Key' broke rule 'Is mandatory'.");
    }
    EXPECT_THROW(read("<Entry Key='values'/>"), SerializationException);
    // An empty part between two separators is no number.
    EXPECT_THROW(read("<Entry Key='values' Value='1;;3'/>"), SerializationException);
    // Too large for Int32. Parsing the element alone reports std::out_of_range for this, but
    // reading a node gives a SerializationException.
    EXPECT_THROW(read("<Entry Key='values' Value='99999999999'/>"), SerializationException);
}

TEST_F(SampleNodeForm, MissingOrZeroTimeStampMeansNow)
{
    // Taken before any read, so a stamp set during the read cannot be earlier. An absent, a zero
    // and an unreadable stamp are all treated alike.
    Poco::Timestamp const before;
    for (std::string const stamp : {"", "<TimeStamp>0</TimeStamp>", "<TimeStamp>soon</TimeStamp>"}) {
        Sample const sample = read("", stamp);
        EXPECT_GE(sample.GetTimeStamp(), before) << stamp;
    }
}

TEST(SampleJson, MembersSetEntries)
{
    NamedParent parent("Reading");
    StreamType type(Version(1, 0, 0), &parent);
    type.Add("word", BaseType::String, 0)
        .Add("on", BaseType::Bool, 1)
        .Add("n", BaseType::Int32, 1)
        .Add("list", BaseType::Double, 0);
    // The extracted pointer shares ownership of the object, so it stays valid after the temporary
    // parser is gone.
    auto object = [](std::string const& text) {
        return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    };
    Sample sample(&type);
    // An array of numbers fills a text by character codes: 104 and 105 give "hi". "inner" is no
    // entry of the type; its members are applied as if they stood at the top level. The list
    // starts with no elements and grows to the length of the array.
    arvolt::core::streamcore::fromJSON(sample, object(R"({"word": [104, 105], "on": true, "inner": {"n": 12},
                                                           "list": [0.5, 2]})"));
    EXPECT_EQ(sample.GetString(0), "hi");
    EXPECT_TRUE(sample.GetBool(1, 0));
    EXPECT_EQ(sample.GetInt32(2, 0), 12);
    EXPECT_EQ(sample.GetSize(3), 2u);
    EXPECT_EQ(sample.GetDouble(3, 1), 2.0);
    // A text entry also takes a plain string, and a number may arrive as text: "7" becomes 7.
    arvolt::core::streamcore::fromJSON(sample, object(R"({"word": "text", "n": "7"})"));
    EXPECT_EQ(sample.GetString(0), "text");
    EXPECT_EQ(sample.GetInt32(2, 0), 7);

    // An unknown member ends the call with an exception, but members applied before it are not
    // rolled back, so the sample can be left partly updated.
    EXPECT_THROW(arvolt::core::streamcore::fromJSON(sample, object(R"({"n": 3, "unknown": 1})")),
                 EntryNotFoundException);
    EXPECT_EQ(sample.GetInt32(2, 0), 3); // handled before the failure
    EXPECT_THROW(arvolt::core::streamcore::fromJSON(sample, nullptr), Poco::NullPointerException);
    Sample empty(&type);
    // With no element left, a single number has nowhere to go: unlike an array it does not enlarge
    // the entry, and the index check throws.
    empty.Resize(2, 0);
    EXPECT_THROW(arvolt::core::streamcore::fromJSON(empty, object(R"({"n": 1})")), std::out_of_range);
}
