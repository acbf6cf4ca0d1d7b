/*
 * Checks the text form of log rules in both directions: a table of texts is parsed and compared
 * field by field with the expected rule, and rules are printed and parsed again. Both directions
 * rely on the equality operators, which have a test of their own that changes one field at a time.
 * The remaining tests cover the defaults of an empty rule, the keyword check and the writable copy
 * of a text.
 */
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogRule.h"

#include <gtest/gtest.h>

using namespace BSS::DBG;

namespace BSS::DBG {
// GoogleTest finds this function through the namespace of its argument, so it has to stay in
// BSS::DBG. Without it a failed comparison would show the rule as raw bytes.
void PrintTo(const DbgLogRule& rule, std::ostream* os)
{
    *os << "{'" << rule.getPattern() << "' '" << rule.getTarget() << "' level " << rule.getLevel()
        << " files " << rule.getMaxFileCount() << " period " << rule.getRotationPeriod() << " size "
        << rule.getMaxSize() << " stamp " << rule.getTimeStamp() << "}";
}
} // namespace BSS::DBG

namespace {

// One rule text with the fields it must produce. The defaults equal those of an empty rule, so a
// row for a refused text needs only the text and false.
struct RuleCase
{
    const char* text;
    bool valid;
    const char* pattern = "";
    const char* target = "";
    // LEVEL_ALL is expected when the text names no level; LEVEL_NONE stands only in rows for
    // refused texts.
    ErrorLevelsT level = LEVEL_NONE;
    // A valid text without a usable count gives 1, as with "f.log abc". The three numbers are read
    // in order and reading ends at the first word that is not a number, so "4 x 9" gives 4, 0, 0
    // and the 9 is lost.
    int files = 0;
    unsigned period = 0;
    unsigned size = 0;
    // Follows from the keyword: LOG gives TS_NONE, LOGT gives TS_FULL and LOGS gives
    // TS_SYSTEM_TIME.
    TimeStampT stamp = TS_NONE;
};

// The rows pin down some surprising rules. LOG may be in lower case, but the T suffix may not. A
// level is recognised by its beginning and in upper case only: INFOX counts as INFO and WARNING as
// WARN, while "info" becomes the target and the printf after it is no valid count. For the same
// reason "LOG x INFO.txt" is refused: the file name is taken as the level and no target remains.
// Quotes allow blanks in a target, and a missing closing quote is tolerated.
const RuleCase c_aCases[] = {
    {"LOG * printf", true, "*", "printf", LEVEL_ALL, 1, 0, 0, TS_NONE},
    {"LOGT * INFO printf", true, "*", "printf", LEVEL_INFO, 1, 0, 0, TS_FULL},
    {"LOG Net* /data/net.log", true, "Net*", "/data/net.log", LEVEL_ALL, 1, 0, 0, TS_NONE},
    {"LOGS nmea ALL gps.txt 10 3600 0", true, "nmea", "gps.txt", LEVEL_ALL, 10, 3600, 0, TS_SYSTEM_TIME},
    {"log * INFO printf", true, "*", "printf", LEVEL_INFO, 1, 0, 0, TS_NONE},
    {"logt * INFO printf", false},
    {"LOG Task", false},
    {"LOG Task   ", false},
    {"LOG Task INFO", false},
    {"LOG Task INFO  ", false},
    {"LOG Task INFOX printf", true, "Task", "printf", LEVEL_INFO, 1, 0, 0, TS_NONE},
    {"LOG x WARNING printf", true, "x", "printf", LEVEL_WARN, 1, 0, 0, TS_NONE},
    {"LOG x FINEST printf", true, "x", "printf", LEVEL_FINEST, 1, 0, 0, TS_NONE},
    {"LOG x FINER printf", true, "x", "printf", LEVEL_FINER, 1, 0, 0, TS_NONE},
    {"LOG x FINE printf", true, "x", "printf", LEVEL_FINE, 1, 0, 0, TS_NONE},
    {"LOG x FATAL printf", true, "x", "printf", LEVEL_FATAL, 1, 0, 0, TS_NONE},
    {"LOG x ERROR printf", true, "x", "printf", LEVEL_ERROR, 1, 0, 0, TS_NONE},
    {"LOG x info printf", true, "x", "info", LEVEL_ALL, 1, 0, 0, TS_NONE},
    {"LOG x \"\" printf", false},
    {"LOG x \"my file.log\" 3", true, "x", "my file.log", LEVEL_ALL, 3, 0, 0, TS_NONE},
    {"LOG x \"unclosed target", true, "x", "unclosed target", LEVEL_ALL, 1, 0, 0, TS_NONE},
    {"LOG x INFO.txt", false},
    {"LOGT * ALL TcpIp 5 10 20", true, "*", "TcpIp", LEVEL_ALL, 5, 10, 20, TS_FULL},
    {"LOG * printf\r\n", true, "*", "printf", LEVEL_ALL, 1, 0, 0, TS_NONE},
    {"LOG * f.log 4 7 9\r\n", true, "*", "f.log", LEVEL_ALL, 4, 7, 9, TS_NONE},
    {"LOG *\r\n", false},
    {"LOG\t*\tINFO\tprintf", true, "*", "printf", LEVEL_INFO, 1, 0, 0, TS_NONE},
    {"LOG   *    printf", true, "*", "printf", LEVEL_ALL, 1, 0, 0, TS_NONE},
    {"LOG * f.log 4 x 9", true, "*", "f.log", LEVEL_ALL, 4, 0, 0, TS_NONE},
    {"LOG * f.log abc", true, "*", "f.log", LEVEL_ALL, 1, 0, 0, TS_NONE},
    {"LOG * f.log   ", true, "*", "f.log", LEVEL_ALL, 1, 0, 0, TS_NONE},
    {"LOGX * printf", false},
    {"LO * printf", false},
    {"", false},
    {"LOG", false},
    {"LOG ", false},
    {"XLOG * printf", false},
};

} // namespace

TEST(DbgLogRuleTest, ParsesTheRuleLanguage)
{
    for (const RuleCase& c : c_aCases) {
        SCOPED_TRACE(c.text);
        DbgLogRule rule{std::string(c.text)};
        ASSERT_EQ(c.valid, rule.isValid());
        if (!c.valid) {
            // A refused text must leave nothing half parsed behind. "LOG Task INFO" has a readable
            // pattern and level, yet the rule must equal an empty one.
            EXPECT_EQ(DbgLogRule(), rule);
            continue;
        }
        EXPECT_EQ(DbgLogRule(c.pattern, c.target, c.level, c.files, c.period, c.size, c.stamp), rule);
    }
}

TEST(DbgLogRuleTest, EmptyRuleHasTheDefaults)
{
    DbgLogRule rule;
    EXPECT_FALSE(rule.isValid());
    EXPECT_EQ(LEVEL_NONE, rule.getLevel());
    EXPECT_EQ(0, rule.getMaxFileCount());
    EXPECT_EQ(0u, rule.getRotationPeriod());
    EXPECT_EQ(0u, rule.getMaxSize());
    EXPECT_EQ(TS_NONE, rule.getTimeStamp());

    DbgLogRule filled("a", "b", LEVEL_WARN, 3, 4, 5, TS_FULL);
    // Each field was given a value other than its default, so a field that Init forgot to reset
    // would show up in the comparison.
    filled.Init();
    EXPECT_EQ(DbgLogRule(), filled);
}

TEST(DbgLogRuleTest, EqualityLooksAtEveryField)
{
    // Every rule compared below differs from this one in a single field, so a field left out of
    // the comparison makes exactly one line fail. EXPECT_EQ uses operator== and EXPECT_NE uses
    // operator!=, so both are exercised.
    const DbgLogRule base("p", "t", LEVEL_INFO, 2, 3, 4, TS_FULL);
    EXPECT_EQ(base, DbgLogRule("p", "t", LEVEL_INFO, 2, 3, 4, TS_FULL));
    EXPECT_NE(base, DbgLogRule("q", "t", LEVEL_INFO, 2, 3, 4, TS_FULL));
    EXPECT_NE(base, DbgLogRule("p", "u", LEVEL_INFO, 2, 3, 4, TS_FULL));
    EXPECT_NE(base, DbgLogRule("p", "t", LEVEL_WARN, 2, 3, 4, TS_FULL));
    EXPECT_NE(base, DbgLogRule("p", "t", LEVEL_INFO, 1, 3, 4, TS_FULL));
    EXPECT_NE(base, DbgLogRule("p", "t", LEVEL_INFO, 2, 0, 4, TS_FULL));
    EXPECT_NE(base, DbgLogRule("p", "t", LEVEL_INFO, 2, 3, 0, TS_FULL));
    EXPECT_NE(base, DbgLogRule("p", "t", LEVEL_INFO, 2, 3, 4, TS_NONE));
}

TEST(DbgLogRuleTest, KeywordTestIgnoresCase)
{
    EXPECT_TRUE(DbgLogRule::startsWithLogKeyword("LOG"));
    // Only the beginning of the text counts and more may follow, but leading blanks are not
    // skipped.
    EXPECT_TRUE(DbgLogRule::startsWithLogKeyword("lOg x"));
    EXPECT_FALSE(DbgLogRule::startsWithLogKeyword("LO"));
    EXPECT_FALSE(DbgLogRule::startsWithLogKeyword(" LOG"));
}

TEST(DbgLogRuleTest, ModifiableCopyIsZeroTerminated)
{
    auto copy = DbgLogRule::makeModifiableCopy("abc");
    EXPECT_STREQ("abc", copy.get());
    copy[0] = 'x';
    EXPECT_STREQ("xbc", copy.get());
}

TEST(DbgLogRuleTest, PrintedRuleReadsBackAsTheSameRule)
{
    // The values are picked for what printing could lose. A target with a blank needs quotes,
    // INFO.txt is only safe from being read as a level because a level is printed before it, a
    // period of 0 must be written when a size follows, and a file count of 0 must be written
    // because a missing count reads as 1.
    const DbgLogRule rules[] = {
        DbgLogRule("*", "printf", LEVEL_ALL, 1, 0, 0, TS_NONE),
        DbgLogRule("Net*", "/data/net.log", LEVEL_WARN, 1, 0, 0, TS_FULL),
        DbgLogRule("nmea", "gps.txt", LEVEL_INFO, 10, 3600, 0, TS_SYSTEM_TIME),
        DbgLogRule("x", "my file.log", LEVEL_ERROR, 3, 0, 1000, TS_NONE),
        DbgLogRule("x", "INFO.txt", LEVEL_FINE, 1, 0, 500, TS_NONE),
        DbgLogRule("y", "f.log", LEVEL_FATAL, 0, 0, 0, TS_NONE),
    };
    for (const DbgLogRule& rule : rules) {
        std::string text;
        ASSERT_TRUE(rule.Print(text));
        SCOPED_TRACE(text);
        EXPECT_EQ('\n', text.back());
        EXPECT_EQ(rule, DbgLogRule(text));
    }
}

TEST(DbgLogRuleTest, PrintWritesTheRuleText)
{
    std::string text;
    ASSERT_TRUE(DbgLogRule("Net*", "my file.log", LEVEL_WARN, 3, 60, 1000, TS_FULL).Print(text));
    EXPECT_EQ("LOGT Net* WARN \"my file.log\" 3 60 1000\n", text);
    // The same string is used again without clearing it, so Print has to replace the old content.
    // The numbers 1 0 0 are left out because parsing supplies them anyway.
    ASSERT_TRUE(DbgLogRule("*", "printf", LEVEL_ALL, 1, 0, 0, TS_NONE).Print(text));
    EXPECT_EQ("LOG * ALL printf\n", text);
}

TEST(DbgLogRuleTest, PrintRefusesRulesItCannotWrite)
{
    std::string text = "unchanged";
    EXPECT_FALSE(DbgLogRule().Print(text));
    // Pattern and target are present here, so the level NONE alone is the reason for the refusal.
    EXPECT_FALSE(DbgLogRule("x", "printf", LEVEL_NONE, 1, 0, 0, TS_NONE).Print(text));
    EXPECT_EQ("unchanged", text);
}
