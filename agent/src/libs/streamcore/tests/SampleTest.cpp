/*
 * Exercises a Sample in memory: typed access, strings, resizing, copying and lookup by name. The
 * fixture holds two types, a small one with a number and a text entry and a wide one that mixes
 * element sizes, and each test builds its own samples over them. Typed access is checked for
 * element type and index and reports errors by exception. Several tests also read the entries
 * around the one they change, since a resize moves the data behind it.
 */
#include "TestTypes.h"
#include <arvolt/testsupport/ThrownText.h>

#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using arvolt::BaseType;
using arvolt::core::streamcore::EntryNotFoundException;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::TypeMismatchException;
using arvolt::utils::Version;

namespace {

class SampleTest : public ::testing::Test
{
protected:
    SampleTest() : parent("Measurement"), type(Version(1, 0, 0), &parent), wide(Version(1, 0, 0), &parent)
    {
        // The text is declared with five elements, yet a new sample starts with an empty text; the
        // count does not act as a length for strings.
        type.Add("values", BaseType::Int32, 2).Add("text", BaseType::String, 5);
        // Elements of one, two, four and eight bytes are deliberately mixed, so a wrong offset
        // lands in a neighbouring entry and shows up as a wrong value.
        wide.Add("a", BaseType::Int16, 2)
            .Add("b", BaseType::Double, 1)
            .Add("c", BaseType::UInt8, 3)
            .Add("d", BaseType::Bool, 1)
            .Add("e", BaseType::Float, 1)
            .Add("f", BaseType::Int64, 1)
            .Add("g", BaseType::UInt64, 1)
            .Add("h", BaseType::UInt16, 1)
            .Add("i", BaseType::UInt32, 1)
            .Add("j", BaseType::Int8, 1);
    }

    // Runs the call and gives the message of the TypeMismatchException it throws, so tests can
    // compare the full wording.
    template <class F> std::string mismatch(F&& call)
    {
        return arvolt::testsupport::thrownText<TypeMismatchException>(std::forward<F>(call));
    }

    // Both types are constructed with this parent's address, so it must stay declared before them.
    streamcore_test::NamedParent parent;
    StreamType type;
    StreamType wide;
};

} // namespace

TEST_F(SampleTest, StartsWithTheTypesLayoutAllZero)
{
    Sample sample(&type);
    EXPECT_EQ(sample.GetSize(0), 2u);
    EXPECT_EQ(sample.GetSize(1), 0u);
    EXPECT_EQ(sample.GetInt32(0, 0), 0);
    EXPECT_EQ(sample.GetInt32(0, 1), 0);
    EXPECT_EQ(sample.GetString(1), "");
    auto const range = sample.getTempString(1);
    // An empty text has no range to point to: both ends are null, and callers must check before
    // using them.
    EXPECT_EQ(range.first, nullptr);
    EXPECT_EQ(range.second, nullptr);
    // Three 32-bit offsets (two entries plus the end) take 12 bytes, and the two Int32 values 8.
    EXPECT_EQ(sample.GetSerializedSizeInBytes(), 12u + 8u);
    EXPECT_EQ(sample.GetStreamType(), &type);
}

TEST_F(SampleTest, TypedAccessRoundTripsEveryElementType)
{
    Sample sample(&wide);
    // The casts select the overload for the entry's type, since a bare literal would be an int.
    // The unsigned values lie above the signed range of the same width, for instance 250 above 127
    // and 65000 above 32767, so a signed mix-up would show.
    sample.Set(0, 1, static_cast<short>(-1234));
    sample.Set(1, 0, 0.1);
    sample.Set(2, 2, static_cast<unsigned char>(250));
    sample.Set(3, 0, true);
    sample.Set(4, 0, 1.5f);
    sample.Set(5, 0, -5000000000LL);
    sample.Set(6, 0, 18000000000000000000ULL);
    sample.Set(7, 0, static_cast<unsigned short>(65000));
    sample.Set(8, 0, 4000000000u);
    sample.Set(9, 0, static_cast<signed char>(-100));
    EXPECT_EQ(sample.GetInt16(0, 1), -1234);
    // The element beside the one written must still be zero.
    EXPECT_EQ(sample.GetInt16(0, 0), 0);
    EXPECT_EQ(sample.GetDouble(1, 0), 0.1);
    EXPECT_EQ(sample.GetUInt8(2, 2), 250);
    EXPECT_TRUE(sample.GetBool(3, 0));
    EXPECT_EQ(sample.GetFloat(4, 0), 1.5f);
    EXPECT_EQ(sample.GetInt64(5, 0), -5000000000LL);
    EXPECT_EQ(sample.GetUInt64(6, 0), 18000000000000000000ULL);
    EXPECT_EQ(sample.GetUInt16(7, 0), 65000);
    EXPECT_EQ(sample.GetUInt32(8, 0), 4000000000u);
    EXPECT_EQ(sample.GetInt8(9, 0), -100);
}

TEST_F(SampleTest, ElementIndexIsChecked)
{
    Sample sample(&type);
    sample.Set(0, 1, 7);
    EXPECT_EQ(sample.GetInt32(0, 1), 7);
    try {
        // Two elements allow the indexes 0 and 1, so 2 is the first one refused, for writing and
        // for reading.
        sample.Set(0, 2, 7);
        FAIL() << "no exception";
    } catch (std::out_of_range const& e) {
        EXPECT_EQ(std::string(e.what()), "Index out of range.");
    }
    EXPECT_THROW(sample.GetInt32(0, 2), std::out_of_range);
}

TEST_F(SampleTest, IncompatibleAccessNamesBothTypes)
{
    Sample sample(&wide);
    Sample textSample(&type);
    EXPECT_EQ(mismatch([&] { textSample.GetInt64(0, 0); }),
              "Type 'Int32' is not compatible with type 'Int64'.\n");
    // Reading a text checks for Int8 elements, so the message names Int8, while writing a text
    // names String.
    EXPECT_EQ(mismatch([&] { sample.GetString(4); }), "Type 'Float' is not compatible with type 'Int8'.\n");
    EXPECT_EQ(mismatch([&] { sample.Set(0, std::string("x")); }),
              "Type 'Int16' is not compatible with type 'String'.\n");
    EXPECT_EQ(mismatch([&] { sample.GetUInt8(0, 0); }),
              "Type 'Int16' is not compatible with type 'UInt8'.\n");
    // The literal 1 selects the Int32 overload, and it is refused rather than converted to a Bool.
    EXPECT_EQ(mismatch([&] { sample.Set(3, 0, 1); }), "Type 'Bool' is not compatible with type 'Int32'.\n");
    EXPECT_EQ(mismatch([&] { sample.getTempString(1); }),
              "Type 'Double' is not compatible with type 'Int8'.\n");
    // A value without a type name gives an empty name in the message, not an error.
    EXPECT_EQ(TypeMismatchException::CreateMsg(static_cast<BaseType>(40), BaseType::Int8),
              "Type '' is not compatible with type 'Int8'.\n");
}

TEST_F(SampleTest, StringEntriesTakeExactBytes)
{
    Sample sample(&type);
    // Set before the text changes size again and again; the last line of the test checks that it
    // survived.
    sample.Set(0, 0, 11);
    sample.Set(1, std::string("abc"));
    EXPECT_EQ(sample.GetSize(1), 3u);
    EXPECT_EQ(sample.GetString(1), "abc");
    // Single characters of a text can be read as Int8 elements.
    EXPECT_EQ(sample.GetInt8(1, 1), 'b');
    EXPECT_EQ(sample.GetSerializedSizeInBytes(), 23u);
    auto range = sample.getTempString(1);
    // Stops here on null, because building a string from the range below would dereference it.
    ASSERT_NE(range.first, nullptr);
    EXPECT_EQ(std::string(range.first, range.second), "abc");
    // A range from the sample's own buffer survives the reallocation.
    sample.Set(1, std::make_pair(range.first + 1, range.second));
    EXPECT_EQ(sample.GetString(1), "bc");
    // The explicit length keeps the zero byte in the middle; without it the string would end after
    // "a".
    std::string const binary("a\0b\xff", 4);
    sample.Set(1, binary);
    EXPECT_EQ(sample.GetString(1), binary);
    sample.Set(1, std::string());
    EXPECT_EQ(sample.GetSize(1), 0u);
    EXPECT_EQ(sample.GetInt32(0, 0), 11);
}

TEST_F(SampleTest, ResizeKeepsOtherValues)
{
    Sample sample(&wide);
    // Values are placed before, in and behind the resized entries, to show that data on both sides
    // keeps its place.
    sample.Set(0, 0, static_cast<short>(1));
    sample.Set(0, 1, static_cast<short>(2));
    sample.Set(1, 0, 2.5);
    sample.Set(2, 0, static_cast<unsigned char>(7));
    sample.Set(2, 2, static_cast<unsigned char>(9));
    sample.Set(9, 0, static_cast<signed char>(-3));

    sample.Resize(1, 4); // grow in the middle
    EXPECT_EQ(sample.GetSize(1), 4u);
    EXPECT_EQ(sample.GetDouble(1, 0), 2.5);
    EXPECT_EQ(sample.GetDouble(1, 3), 0.0);
    EXPECT_EQ(sample.GetInt16(0, 1), 2);
    EXPECT_EQ(sample.GetUInt8(2, 0), 7);
    EXPECT_EQ(sample.GetUInt8(2, 2), 9);
    EXPECT_EQ(sample.GetInt8(9, 0), -3);

    sample.Resize(2, 1); // shrink drops the last elements
    EXPECT_EQ(sample.GetSize(2), 1u);
    EXPECT_EQ(sample.GetUInt8(2, 0), 7);
    EXPECT_EQ(sample.GetInt8(9, 0), -3);

    std::size_t const size = sample.GetSerializedSizeInBytes();
    // Valid indexes end at N - 1. This request and the next are ignored without an exception, so a
    // caller learns of the refusal only by asking for the size.
    sample.Resize(wide.GetNumEntries(), 10); // index N: nothing
    sample.Resize(5, 0xFFFFFFFFu);           // beyond the 32-bit offsets: nothing
    EXPECT_EQ(sample.GetSerializedSizeInBytes(), size);
    EXPECT_EQ(sample.GetSize(5), 1u);
}

TEST_F(SampleTest, CopiesAreDeepAndEqual)
{
    Sample original(&type, Poco::Timestamp(1000));
    original.Set(0, 1, 5);
    original.Set(1, std::string("xyz"));
    Sample copy(original);
    EXPECT_TRUE(copy == original);
    copy.Set(0, 1, 6);
    EXPECT_FALSE(copy == original);
    EXPECT_EQ(original.GetInt32(0, 1), 5);
    // Starts with another type on purpose: assignment takes over type, layout and time stamp along
    // with the values.
    Sample assigned(&wide);
    assigned = original;
    EXPECT_TRUE(assigned == original);
    EXPECT_EQ(assigned.GetStreamType(), &type);
    EXPECT_EQ(assigned.GetTimeStamp(), Poco::Timestamp(1000));
    // Self-assignment must not release the data before copying it.
    assigned = assigned;
    EXPECT_TRUE(assigned == original);
    // Same type and values but a later time stamp, which alone makes the samples unequal.
    Sample later(&type, Poco::Timestamp(2000));
    later.Set(0, 1, 5);
    later.Set(1, std::string("xyz"));
    EXPECT_FALSE(later == original);
}

// A history slot is assigned over and over with samples of its own layout, of another size and of
// another type of the same size; each assignment must read back as the source and stay apart from it.
TEST_F(SampleTest, AssignmentOverASampleOfTheSameLayoutIsDeep)
{
    // The same entries under another version: equal sizes, but a different type object, so
    // matching sizes must not keep the old type pointer.
    StreamType twin(Version(2, 0, 0), &parent);
    twin.Add("values", BaseType::Int32, 2).Add("text", BaseType::String, 5);
    Sample slot(&type, Poco::Timestamp(1));
    slot.Set(1, std::string("old!!"));

    Sample same(&type, Poco::Timestamp(2000));
    same.Set(0, 0, 7);
    same.Set(1, std::string("new!!"));
    Sample longer(&type, Poco::Timestamp(3000));
    longer.Set(1, std::string("a longer text"));
    Sample other(&twin, Poco::Timestamp(4000));
    other.Set(0, 1, -9);
    other.Set(1, std::string("twin!"));

    // The forms take 25, 33, 25 and 25 bytes, so the slot meets an equal size, a growing one, a
    // shrinking one with another type, and a change of type alone.
    for (Sample* source : {&same, &longer, &other, &same}) {
        slot = *source;
        EXPECT_TRUE(slot == *source);
        EXPECT_EQ(slot.GetStreamType(), source->GetStreamType());
        EXPECT_EQ(slot.GetTimeStamp(), source->GetTimeStamp());
        EXPECT_EQ(slot.GetString(1), source->GetString(1));
        // Writes into the slot only; if the two shared a buffer, the source would change as well.
        slot.Set(0, 1, 12345);
        EXPECT_NE(source->GetInt32(0, 1), 12345);
    }
}

TEST_F(SampleTest, EntryLookupByName)
{
    Sample sample(&type);
    EXPECT_EQ(sample.EntryId("text"), 1);
    // The two lookups differ only for unknown names: one returns the invalid id, the other throws.
    EXPECT_EQ(sample.tryEntryId("nothing"), StreamType::invalidEntryId);
    EXPECT_THROW(sample.EntryId("nothing"), EntryNotFoundException);
}

TEST_F(SampleTest, NullTypeSampleCopies)
{
    Sample sample(nullptr);
    Sample copy(sample);
    EXPECT_EQ(copy.GetStreamType(), nullptr);
    // Without a type not even the offset table counts, so the size is 0.
    EXPECT_EQ(copy.GetSerializedSizeInBytes(), 0u);
}
