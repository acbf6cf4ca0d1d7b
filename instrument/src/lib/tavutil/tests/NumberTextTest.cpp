/*
 * Runs one table of texts through NumberText::parse for int, 32-bit and 64-bit unsigned targets,
 * so that each row shows which types accept a text and which refuse it.
 */
#include "tavutil/NumberText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using tgx::NumberText;

namespace {

TEST(NumberText, TheWholeTextMustBeANumberOfTheTypesRange)
{
    struct Case
    {
        const char* text;
        int base;
        // An empty optional means that parse has to refuse the text for that type; "4294967295" is
        // too large for int but is the highest 32-bit unsigned value.
        std::optional<long long> asInt;
        std::optional<unsigned long long> asUint32;
        std::optional<unsigned long long> asUint64;
    };
    // Base 0 takes the base from the prefix: "017" is octal, 1 * 8 + 7 = 15, and "08" fails
    // because 8 is no octal digit. In base 10 "0x10" fails at the x.
    const std::vector<Case> cases = {
        {"42", 10, 42, 42u, 42u},
        {"0x2105", 0, 0x2105, 0x2105u, 0x2105u},
        {"017", 0, 15, 15u, 15u},
        {"-1", 10, -1, std::nullopt, std::nullopt},
        {"4294967295", 10, std::nullopt, 4294967295u, 4294967295u},
        {"4294967296", 10, std::nullopt, std::nullopt, 4294967296u},
        {"18446744073709551615", 10, std::nullopt, std::nullopt, 18446744073709551615u},
        {"18446744073709551616", 10, std::nullopt, std::nullopt, std::nullopt},
        {"abc", 10, std::nullopt, std::nullopt, std::nullopt},
        {"", 10, std::nullopt, std::nullopt, std::nullopt},
        {"12abc", 10, std::nullopt, std::nullopt, std::nullopt},
        {" 5", 10, std::nullopt, std::nullopt, std::nullopt},
        {"+5", 10, std::nullopt, std::nullopt, std::nullopt},
        {"5 ", 10, std::nullopt, std::nullopt, std::nullopt},
        {"-", 10, std::nullopt, std::nullopt, std::nullopt},
        {"0x", 0, std::nullopt, std::nullopt, std::nullopt},
        {"08", 0, std::nullopt, std::nullopt, std::nullopt},
        {"0x10", 10, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' base " + std::to_string(c.base));
        const auto asInt = NumberText::parse<int>(c.text, c.base);
        EXPECT_EQ(asInt ? std::optional<long long>(*asInt) : std::nullopt, c.asInt);
        const auto asUint32 = NumberText::parse<std::uint32_t>(c.text, c.base);
        EXPECT_EQ(asUint32 ? std::optional<unsigned long long>(*asUint32) : std::nullopt, c.asUint32);
        EXPECT_EQ(NumberText::parse<std::uint64_t>(c.text, c.base), c.asUint64);
    }
    // A null text yields no value, just like an unparsable one.
    EXPECT_EQ(NumberText::parse<unsigned>(nullptr, 10), std::nullopt);
}

} // namespace
