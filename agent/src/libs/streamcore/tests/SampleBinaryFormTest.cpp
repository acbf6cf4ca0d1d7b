/*
 * Pins down the binary form of a Sample: a table of 32-bit offsets, one per entry plus the end,
 * followed by the entries' data. The fixture supplies one small sample together with its bytes
 * written out by hand, and the tests compare writing and reading against that pair. Both the
 * vector and the stream form are covered, including how each reports a malformed input and that
 * the sample then keeps its old contents. The last tests repeat large copies at every offset
 * within a memory page.
 */
#include "TestTypes.h"

#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

using arvolt::BaseType;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::utils::Version;

namespace {

// Writes the lowest byte first whatever the host's byte order, so 8 becomes 08 00 00 00.
void appendWord(std::vector<unsigned char>& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

class SampleBinaryForm : public ::testing::Test
{
protected:
    SampleBinaryForm() : parent("Measurement"), type(Version(1, 0, 0), &parent)
    {
        type.Add("values", BaseType::Int32, 2).Add("text", BaseType::String, 0);
    }

    // In a const method &type points to a const type, hence the cast for the constructor. The time
    // stamp is a set value because equality of samples includes it.
    Sample filled() const
    {
        Sample sample(const_cast<StreamType*>(&type), Poco::Timestamp(123456789));
        sample.Set(0, 0, 1);
        sample.Set(0, 1, -2);
        sample.Set(1, std::string("abc"));
        return sample;
    }

    // offsets 0, 8, 11; the two Int32 values; the three text bytes (the board is little-endian).
    std::vector<unsigned char> expectedBytes() const
    {
        // The offsets count from the start of the data, not of the form: the values take bytes 0
        // to 7, the text 8 to 10, and 11 is the end. With the 12 bytes of the table that makes 23.
        std::vector<unsigned char> bytes;
        appendWord(bytes, 0);
        appendWord(bytes, 8);
        appendWord(bytes, 11);
        appendWord(bytes, 1);
        // The two's complement bits of -2.
        appendWord(bytes, 0xFFFFFFFEu);
        bytes.insert(bytes.end(), {'a', 'b', 'c'});
        return bytes;
    }

    // The type is given the parent's address, so the parent must be declared first to be
    // constructed before it and destroyed after it.
    streamcore_test::NamedParent parent;
    StreamType type;
};

} // namespace

TEST_F(SampleBinaryForm, MatchesTheLayoutByteForByte)
{
    Sample const sample = filled();
    // A byte already in the vector shows whether Serialize() appends: 1 + 23 gives 24.
    std::vector<unsigned char> bytes{0x55};
    sample.Serialize(bytes);
    ASSERT_EQ(bytes.size(), 24u); // appended, not replaced
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 1, bytes.end()), expectedBytes());
    std::ostringstream out;
    sample.Serialize(out);
    std::vector<unsigned char> const expected = expectedBytes();
    EXPECT_EQ(out.str(), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(sample.GetSerializedSizeInBytes(), 23u);
}

TEST_F(SampleBinaryForm, ReadsBackEqualOnlyWithTheSameTimeStamp)
{
    Sample const original = filled();
    // The time stamp is not part of the bytes, so whoever reads them has to supply it, and a
    // different one makes the samples unequal.
    Sample const fromVector(&type, expectedBytes(), original.GetTimeStamp());
    EXPECT_TRUE(fromVector == original);
    Sample const otherTime(&type, expectedBytes(), Poco::Timestamp(1));
    EXPECT_FALSE(otherTime == original);

    std::vector<unsigned char> bytes = expectedBytes();
    bytes.push_back(0x99); // bytes behind the form are not taken
    std::string const text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    Sample fromStream(&type, original.GetTimeStamp());
    fromStream.Deserialize(in);
    // good() also rules out the end-of-file flag: with one byte still waiting, reading the form
    // must not run into the end of the stream.
    ASSERT_TRUE(in.good());
    EXPECT_TRUE(fromStream == original);
    // The stream must stand exactly behind the form, or whatever follows it in the same stream
    // would lose bytes.
    EXPECT_EQ(in.get(), 0x99);
    EXPECT_EQ(fromStream.GetTimeStamp(), original.GetTimeStamp());
}

TEST_F(SampleBinaryForm, BadFormsLeaveTheSampleUnchanged)
{
    // Builds a form from any offset table, followed by the given number of filler bytes, so table
    // and data can disagree.
    auto withTable = [](std::vector<std::uint32_t> const& table, std::size_t dataBytes) {
        std::vector<unsigned char> bytes;
        for (std::uint32_t word : table) {
            appendWord(bytes, word);
        }
        bytes.resize(bytes.size() + dataBytes, 0x11);
        return bytes;
    };
    struct Case
    {
        char const* what;
        std::vector<unsigned char> bytes;
    };
    // Each row breaks one rule. Offsets 0 and 6 give the Int32 entry six bytes, which is no
    // multiple of four; 8 followed by 4 would give the text a negative length; an end of 11 with
    // ten data bytes is one byte short. The last row announces almost 4 GiB with 16 bytes present,
    // so the announced size cannot be relied on until the data is there.
    std::vector<Case> const cases = {
        {"empty", {}},
        {"shorter than the table", withTable({0, 8}, 0)},
        {"first offset not zero", withTable({4, 8, 11}, 7)},
        {"decreasing", withTable({0, 8, 4}, 8)},
        {"not a multiple of the element size", withTable({0, 6, 8}, 8)},
        {"data shorter than announced", withTable({0, 8, 11}, 10)},
        {"lying size", withTable({0, 8, 0xFFFFFFF0u}, 16)},
    };
    for (auto const& c : cases) {
        Sample sample = filled();
        Sample const before = sample;
        // The vector form reports a bad input by exception, the stream form below by the stream's
        // fail flag. The same sample goes through both, which works because a refused read changes
        // nothing.
        EXPECT_THROW(sample.Deserialize(c.bytes), std::invalid_argument) << c.what;
        EXPECT_TRUE(sample == before) << c.what;
        EXPECT_THROW(Sample(&type, c.bytes, Poco::Timestamp()), std::invalid_argument) << c.what;

        std::istringstream in(std::string(c.bytes.begin(), c.bytes.end()));
        sample.Deserialize(in);
        EXPECT_TRUE(in.fail()) << c.what;
        EXPECT_TRUE(sample == before) << c.what;
    }
}

TEST_F(SampleBinaryForm, StreamFailuresReachCallersThatAskForExceptions)
{
    std::vector<unsigned char> bytes = expectedBytes();
    bytes.resize(bytes.size() - 1);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    // With failbit in the exception mask, setting that flag throws std::ios_base::failure, so the
    // caller's choice has to survive the read.
    in.exceptions(std::ios_base::failbit);
    Sample sample = filled();
    EXPECT_THROW(sample.Deserialize(in), std::ios_base::failure);
}

TEST_F(SampleBinaryForm, LargeFormReadsThroughTheStream)
{
    Sample big = filled();
    std::string const text(300000, 'q');
    big.Set(1, text);
    std::ostringstream out;
    big.Serialize(out);
    std::istringstream in(out.str());
    Sample back(&type, big.GetTimeStamp());
    back.Deserialize(in);
    EXPECT_TRUE(back == big);
}

// A stream buffer over a caller's array, so that the bytes' destination, or their source, is known.
struct ArrayBuffer : std::streambuf
{
    // No overflow() is provided, so writing past the given size fails and turns the stream bad
    // instead of running over the array.
    ArrayBuffer(char* begin, std::size_t size) { setp(begin, begin + size); }
    // Starts with an empty put area and then sets the get area. Returning by value copies pointers
    // only; the array stays the caller's and must outlive the buffer.
    static ArrayBuffer reading(char* begin, std::size_t size)
    {
        ArrayBuffer buffer(begin, 0);
        buffer.setg(begin, begin, begin + size);
        return buffer;
    }
};

// Large copies of the bytes take another course where their destination lies a few bytes past the
// source within a page: every offset within a page, in both forms, gives the same bytes.
TEST_F(SampleBinaryForm, LargeFormTheSameAtEveryDestinationOffset)
{
    constexpr std::size_t page = 4096;
    // With 12 bytes of table and 8 of values the forms are 1041 and 20023 bytes long, one below a
    // page and one spanning several.
    for (std::size_t const length : {std::size_t{1021}, std::size_t{20003}}) {
        SCOPED_TRACE("text of " + std::to_string(length));
        Sample big = filled();
        std::string text(length, ' ');
        for (std::size_t i = 0; i < length; ++i) {
            // Neighbouring letters differ (a, h, o, v and so on), so a copy shifted by a few bytes
            // does not compare equal.
            text[i] = static_cast<char>('a' + i * 7 % 26);
        }
        big.Set(1, text);
        std::ostringstream whole;
        big.Serialize(whole);
        std::string const expected = whole.str();
        // One page more than the form, so it still fits at the largest offset, 4095.
        std::vector<char> area(page + expected.size());
        for (std::size_t offset = 0; offset < page; ++offset) {
            std::vector<unsigned char> bytes(offset, 0xEE);
            // Reserving first leaves room to append in place, so the form lands offset bytes into
            // the allocation; a reallocation during the write could move it.
            bytes.reserve(offset + expected.size());
            big.Serialize(bytes);
            ASSERT_EQ(bytes.size(), offset + expected.size()) << "offset " << offset;
            // The string holds char, which may be signed, so both sides are compared as unsigned
            // bytes.
            ASSERT_TRUE(
                std::equal(expected.begin(), expected.end(), bytes.begin() + offset,
                           [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }))
                << "vector form at offset " << offset;

            ArrayBuffer buffer(area.data() + offset, expected.size());
            std::ostream out(&buffer);
            big.Serialize(out);
            ASSERT_TRUE(out.good()) << "offset " << offset;
            ASSERT_EQ(std::string(area.data() + offset, expected.size()), expected)
                << "stream form at offset " << offset;
        }
    }
}

// So do large reads whose source lies a few bytes past their destination: a form read from every
// offset within a page gives the sample back.
TEST_F(SampleBinaryForm, LargeFormReadBackFromEveryOffset)
{
    constexpr std::size_t page = 4096;
    Sample big = filled();
    std::string text(20003, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i * 7 % 26);
    }
    big.Set(1, text);
    std::ostringstream whole;
    big.Serialize(whole);
    std::string const form = whole.str();
    std::vector<char> area(page + form.size());
    for (std::size_t offset = 0; offset < page; ++offset) {
        // The form is moved up by one byte in each round, which shifts the source address that the
        // read copies from.
        std::copy(form.begin(), form.end(), area.begin() + static_cast<std::ptrdiff_t>(offset));
        ArrayBuffer buffer = ArrayBuffer::reading(area.data() + offset, form.size());
        std::istream in(&buffer);
        Sample back(&type, big.GetTimeStamp());
        back.Deserialize(in);
        ASSERT_TRUE(in.good()) << "offset " << offset;
        ASSERT_TRUE(back == big) << "stream form at offset " << offset;
    }
    Sample back(&type, big.GetTimeStamp());
    back.Deserialize(std::vector<unsigned char>(form.begin(), form.end()));
    EXPECT_TRUE(back == big) << "vector form";
}
