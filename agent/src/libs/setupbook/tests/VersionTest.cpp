/*
 * Exercises the C functions that parse, read, compare and destroy versions, mostly through tables
 * of cases. A successful parse hands out an object that the test must give back with
 * avc_version_destroy; a failed one leaves the pointer null and explains itself in the last-error
 * text.
 */
#include "ConfigFixture.h"

#include <Poco/Format.h>

namespace {

struct VersionText
{
    std::string text;
    int status;
    // Compared only when the status is AVC_SUCCESS.
    int major, minor, patch;
    std::string error; // the last-error text for a failure
};

std::string notValid(std::string const& text)
{
    return text + " is not a valid version";
}

// Unlike notValid, this message quotes the text: "256.0.0" is not a valid version: 256 must not
// exceed 255. The numbers are unsigned because Poco::format checks arguments against %u at run
// time.
std::string tooLarge(std::string const& text, unsigned value, unsigned limit)
{
    return Poco::format("\"%s\" is not a valid version: %u must not exceed %u", text, value, limit);
}

TEST(VersionTest, TextsParseOrFailWithTheirMessages)
{
    // Missing parts count as zero and leading zeros are dropped, so "01.002" gives 1.2.0. The
    // empty text is 0.0.0, yet a blank is malformed. The limits match the 8, 8 and 16 bit outputs.
    // 99999999999 does not even fit a 32-bit unsigned, so it fails as a number before any limit is
    // compared.
    std::vector<VersionText> cases{
        {"", AVC_SUCCESS, 0, 0, 0, ""},
        {"7", AVC_SUCCESS, 7, 0, 0, ""},
        {"1.2", AVC_SUCCESS, 1, 2, 0, ""},
        {"1.2.3", AVC_SUCCESS, 1, 2, 3, ""},
        {"01.002", AVC_SUCCESS, 1, 2, 0, ""},
        {"255.255.65535", AVC_SUCCESS, 255, 255, 65535, ""},
        {" ", AVC_CONFIG_MALFORMED, 0, 0, 0, notValid(" ")},
        {"1.2.3.4", AVC_CONFIG_MALFORMED, 0, 0, 0, notValid("1.2.3.4")},
        {"1.2.", AVC_CONFIG_MALFORMED, 0, 0, 0, notValid("1.2.")},
        {".1", AVC_CONFIG_MALFORMED, 0, 0, 0, notValid(".1")},
        {"v1", AVC_CONFIG_MALFORMED, 0, 0, 0, notValid("v1")},
        {"1.x", AVC_CONFIG_MALFORMED, 0, 0, 0, notValid("1.x")},
        {"-1", AVC_CONFIG_MALFORMED, 0, 0, 0, notValid("-1")},
        {"256.0.0", AVC_CONFIG_MALFORMED, 0, 0, 0, tooLarge("256.0.0", 256, 255)},
        {"1.256", AVC_CONFIG_MALFORMED, 0, 0, 0, tooLarge("1.256", 256, 255)},
        {"1.2.65536", AVC_CONFIG_MALFORMED, 0, 0, 0, tooLarge("1.2.65536", 65536, 65535)},
        {"99999999999", AVC_CONFIG_MALFORMED, 0, 0, 0,
         "Syntax error: Not a valid unsigned integer: 99999999999"},
    };
    for (auto const& c : cases) {
        AvcVersion* version = nullptr;
        ASSERT_EQ(avc_version_from_string(c.text.c_str(), &version), c.status) << "'" << c.text << "'";
        if (c.status != AVC_SUCCESS) {
            EXPECT_EQ(version, nullptr);
            EXPECT_STREQ(avc_last_error_str(), c.error.c_str());
            // A failed parse made no object, so there is nothing to read or destroy.
            continue;
        }
        // No row expects 99, so a part that was never written shows up.
        uint8_t major = 99, minor = 99;
        uint16_t patch = 99;
        EXPECT_EQ(avc_version_values_get(version, &major, &minor, &patch), AVC_SUCCESS);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(patch, c.patch) << c.text;
        avc_version_destroy(version);
    }
}

struct Comparison
{
    char const* left;
    char const* right;
    int result;
};

TEST(VersionTest, ComparesNumbersNotTexts)
{
    // As text "1.10.0" would sort before "1.9.0"; as numbers 10 beats 9. An earlier part outweighs
    // all later ones, so 3 is above 2.255.65535.
    std::vector<Comparison> cases{{"1.10.0", "1.9.0", 1},
                                  {"2.0.0", "2", 0},
                                  {"1.2.3", "1.2.4", -1},
                                  {"0.0.1", "", 1},
                                  {"3", "2.255.65535", 1}};
    for (auto const& c : cases) {
        AvcVersion* left = nullptr;
        AvcVersion* right = nullptr;
        ASSERT_EQ(avc_version_from_string(c.left, &left), AVC_SUCCESS);
        ASSERT_EQ(avc_version_from_string(c.right, &right), AVC_SUCCESS);
        EXPECT_EQ(avc_version_compare(left, right), c.result) << c.left << " vs " << c.right;
        // Swapping the sides must negate the result, and equal versions stay at 0.
        EXPECT_EQ(avc_version_compare(right, left), -c.result) << c.left << " vs " << c.right;
        avc_version_destroy(left);
        avc_version_destroy(right);
    }
}

TEST(VersionTest, NullArgumentsAreSilentAndOutPointersOptional)
{
    ASSERT_EQ(avc_version_from_string("", nullptr), AVC_INVALID_PARAM);
    // A std::string cannot be built from null, so having no text yet is treated as empty. The two
    // calls below must leave it unchanged.
    std::string before = avc_last_error_str() ? avc_last_error_str() : "";
    AvcVersion* version = nullptr;
    EXPECT_EQ(avc_version_from_string(nullptr, &version), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_version_values_get(nullptr, nullptr, nullptr, nullptr), AVC_INVALID_PARAM);
    EXPECT_EQ(before, avc_last_error_str() ? avc_last_error_str() : "");

    ASSERT_EQ(avc_version_from_string("4.5.6", &version), AVC_SUCCESS);
    uint8_t minor = 0;
    // Null outputs are skipped, so a caller may ask for one part alone; the version itself is
    // required.
    EXPECT_EQ(avc_version_values_get(version, nullptr, &minor, nullptr), AVC_SUCCESS);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(avc_version_destroy(version), AVC_SUCCESS);
    EXPECT_EQ(avc_version_destroy(nullptr), AVC_SUCCESS);
}

} // namespace
