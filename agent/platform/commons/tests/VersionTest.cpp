/*
 * Checks the Version value type through its text form, its ordering and its arithmetic. Text is
 * parsed into three numbers and written back in canonical form, and malformed text must end in
 * std::invalid_argument. The arithmetic cases fix the widths that the rest relies on: the first
 * two components wrap at 256 and the third at 65536. The last tests tie the marker values Latest
 * and SmallestDelta to plain versions.
 */
#include <arvolt/utils/Version.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using arvolt::utils::Version;

TEST(Version, DefaultIsOneZeroZero)
{
    EXPECT_EQ(Version().toString(), "1.0.0");
}

TEST(Version, TextRoundTrip)
{
    struct Case
    {
        std::string text;
        Version expected;
        std::string written;
    };
    // Omitted components become zero, so "2" is written back as "2.0.0", and leading zeros are
    // dropped, so "01.002.0003" comes back as "1.2.3".
    Case const cases[] = {
        {"2.7.1", Version(2, 7, 1), "2.7.1"},
        {"2", Version(2, 0, 0), "2.0.0"},
        {"2.7", Version(2, 7, 0), "2.7.0"},
        {"0.0.0", Version(0, 0, 0), "0.0.0"},
        {"255.255.65535", Version(255, 255, 65535), "255.255.65535"},
        {"01.002.0003", Version(1, 2, 3), "1.2.3"},
    };
    for (auto const& c : cases) {
        Version const parsed(c.text);
        EXPECT_EQ(parsed, c.expected) << c.text;
        EXPECT_EQ(parsed.toString(), c.written) << c.text;
        EXPECT_EQ(Version(parsed.toString()), parsed) << c.text;
    }
}

TEST(Version, BadTextIsRefused)
{
    // Covers empty components, a fourth component, values one past each limit (256, 65536), signs,
    // surrounding blanks and foreign characters.
    for (std::string const text : {"", ".", "1.", ".1", "1..2", "1.2.3.4", "256.0.0", "0.256.0", "0.0.65536",
                                   "-1.0.0", "+1.0.0", " 1.0.0", "1.0.0 ", "1.a.0", "v1", "1,0,0"}) {
        try {
            Version const v(text);
            ADD_FAILURE() << "accepted '" << text << "' as " << v.toString();
        } catch (std::invalid_argument const& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid version text '" + text + "'");
        }
    }
}

TEST(Version, ComparesMajorThenMinorThenPatch)
{
    EXPECT_LT(Version(1, 9, 9), Version(2, 0, 0));
    EXPECT_LT(Version(1, 1, 9), Version(1, 2, 0));
    EXPECT_LT(Version(1, 1, 1), Version(1, 1, 2));
    // 256 fits the third component, so it must not be cut to eight bits before comparing.
    EXPECT_GT(Version(1, 0, 256), Version(1, 0, 255));
    EXPECT_LE(Version(1, 0, 0), Version(1, 0, 0));
    EXPECT_GE(Version(1, 0, 0), Version(1, 0, 0));
    EXPECT_NE(Version(1, 0, 0), Version(1, 0, 1));
    EXPECT_FALSE(Version(2, 0, 0) < Version(1, 255, 65535));
}

TEST(Version, ArithmeticIsPerComponentWithoutCarry)
{
    EXPECT_EQ(Version(1, 2, 3) + Version(0, 0, 1), Version(1, 2, 4));
    // 255 + 1 wraps to 0 and the major number stays 1.
    EXPECT_EQ(Version(1, 255, 0) + Version(0, 1, 0), Version(1, 0, 0));
    // 0 - 5 wraps to 251 while 2 - 1 gives 1, with no borrow between them.
    EXPECT_EQ(Version(2, 0, 0) - Version(1, 5, 0), Version(1, 251, 0));
    Version v(1, 0, 0);
    v += Version(1, 0, 0);
    EXPECT_EQ(v, Version(2, 0, 0));
    v -= Version(0, 0, 1);
    EXPECT_EQ(v, Version(2, 0, 65535));
}

TEST(Version, DifferenceAddedBackGivesTheVersion)
{
    // Wrapping undoes itself: 2.0.0 - 1.5.0 is 1.251.0, and adding 1.5.0 gives 5 + 251 = 256,
    // which wraps to 0, so 2.0.0 again.
    Version const pairs[][2] = {{Version(1, 0, 0), Version(2, 0, 0)},
                                {Version(1, 5, 0), Version(2, 0, 0)},
                                {Version(0, 0, 0), Version(0, 0, 1)},
                                {Version(3, 200, 9), Version(4, 1, 2)}};
    for (auto const& pair : pairs) {
        EXPECT_EQ(pair[0] + (pair[1] - pair[0]), pair[1]) << pair[0].toString() << " " << pair[1].toString();
    }
}

TEST(Version, MarkersAndSmallestStep)
{
    EXPECT_EQ(Version::Latest(), Version(0, 0, 0));
    EXPECT_EQ(Version::SmallestDelta(), Version(0, 0, 1));
    EXPECT_LT(Version::Latest(), Version::SmallestDelta());
}
