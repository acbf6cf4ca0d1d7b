#include <arvolt/utils/BaseException.h>
#include <arvolt/utils/Placeholders.h>
#include <arvolt/utils/RelativeToExe.h>
#include <arvolt/utils/User.h>

#include <Poco/Path.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

TEST(BaseException, CarriesItsMessageAsRuntimeError)
{
    try {
        throw arvolt::BaseException("broken");
    } catch (std::runtime_error const& e) {
        EXPECT_EQ(std::string(e.what()), "broken");
    }
}

TEST(GetUser, NamesTheEffectiveUser)
{
    std::string const user = arvolt::utils::GetUser();
    EXPECT_FALSE(user.empty());
    if (geteuid() == 0) {
        EXPECT_EQ(user, "root");
    }
}

TEST(UpdatePlaceholders, ReplacesEveryOccurrenceInListOrder)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> pairs;
        std::string text;
        std::string expected;
    };
    Case const cases[] = {
        {{{"{dir}", "/data"}}, "{dir}/a:{dir}/b", "/data/a:/data/b"},
        {{{"{a}", "{a}{a}"}}, "x{a}y", "x{a}{a}y"},     // a value is not scanned again
        {{{"{a}", "{b}"}, {"{b}", "B"}}, "{a}", "B"},   // a later key may match inside it
        {{{"{b}", "B"}, {"{a}", "{b}"}}, "{a}", "{b}"}, // an earlier one may not
        {{{"{x}", ""}}, "a{x}b{x}", "ab"},
        {{{"{none}", "v"}}, "untouched", "untouched"},
        {{{"", "v"}}, "text", "text"},
    };
    for (auto const& c : cases) {
        std::string text = c.text;
        arvolt::utils::updatePlaceholders(c.pairs, text);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(RelativeToExe, JoinsWithTheProgramsDirectory)
{
    char buffer[4096];
    ssize_t const length = readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    Poco::Path program(std::string(buffer, static_cast<std::size_t>(length)));
    std::string const expected = program.parent().toString() + "Resources/a.xml";
    EXPECT_EQ(arvolt::relativeToExe("Resources/a.xml"), expected);
    EXPECT_EQ(arvolt::relativeToExe("/etc/hosts"), "/etc/hosts");
}
