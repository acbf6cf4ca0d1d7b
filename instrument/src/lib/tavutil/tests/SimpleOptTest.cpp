/*
 * Drives CSimpleOpt over small argument lists and compares two things: the sequence of results
 * from Next, and the order in which the parser leaves argv. The parse helper builds argv, loops
 * until Next answers false and packs each step into a Result, which the tests compare as whole
 * vectors. Further tests call CalcMatch and simpleOptDiagnostics directly, and the last one uses a
 * table whose entries include words without a dash.
 */
#include "tavutil/SimpleOpt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "--Data" and "--DSV" share the start "--D", which makes that abbreviation ambiguous, while
// "--Da" fits one entry alone. SO_END_OF_OPTIONS has to stay last, since the table is passed
// without a length.
const CSimpleOpt::SOption c_table[] = {
    {1, "--maxmsr", SO_REQ_SEP}, {1, "-m", SO_REQ_SEP},    {11, "--boot", SO_OPT},
    {0, "--help", SO_NONE},      {0, "-h", SO_NONE},       {2, "--Data", SO_NONE},
    {3, "--DSV", SO_NONE},       {4, "--cmb", SO_REQ_CMB}, SO_END_OF_OPTIONS};

struct Result
{
    int error;
    int id;
    std::string text;
    std::string argument;
    bool operator==(const Result& o) const
    {
        return error == o.error && id == o.id && text == o.text && argument == o.argument;
    }
};

// Lets a failed EXPECT_EQ print readable results; it has to live in the namespace of Result for
// GoogleTest to find it.
std::ostream& operator<<(std::ostream& out, const Result& r)
{
    return out << "{" << r.error << ", " << r.id << ", " << r.text << ", " << r.argument << "}";
}

// Every result of Next over the items, and argv afterwards.
std::vector<Result> parse(std::vector<std::string> items, std::vector<std::string>* after = nullptr,
                          int flags = 0, const CSimpleOpt::SOption* table = c_table)
{
    // The program name fills argv[0], which is not parsed as an option. It has to go in before the
    // pointers are taken, because inserting moves the strings.
    items.insert(items.begin(), "prog");
    std::vector<char*> argv;
    for (auto& item : items) {
        argv.push_back(item.data());
    }
    CSimpleOpt parser(static_cast<int>(argv.size()), argv.data(), table, flags);
    std::vector<Result> results;
    while (parser.Next()) {
        // Null texts become empty strings, so a Result does not tell a missing argument from an
        // empty one.
        results.push_back({parser.LastError(), parser.OptionId(),
                           parser.OptionText() ? parser.OptionText() : "",
                           parser.OptionArg() ? parser.OptionArg() : ""});
    }
    // argv holds pointers into items, which ends with this function, so the order left by the
    // parser is copied out as strings.
    if (after) {
        after->assign(argv.begin(), argv.end());
    }
    return results;
}

} // namespace

TEST(SimpleOpt, ParsesTheTable)
{
    struct Case
    {
        std::vector<std::string> items;
        std::vector<Result> results;
    };
    // A unique abbreviation is reported with the table's full text, so "--max" gives "--maxmsr",
    // while unknown or ambiguous options keep the typed text. After "-m" is refused with -6, the
    // "-h" behind it is still parsed as an option of its own.
    const Case cases[] = {
        {{"--max", "5"}, {{0, 1, "--maxmsr", "5"}}},
        {{"--maxmsr=5"}, {{0, 1, "--maxmsr", "5"}}},
        {{"-m"}, {{-5, 1, "-m", ""}}},
        {{"-m", "-h"}, {{-6, 1, "-m", ""}, {0, 0, "-h", ""}}},
        {{"--help=1"}, {{-3, 0, "--help", "1"}}},
        {{"--boot"}, {{0, 11, "--boot", ""}}},
        {{"--boot=fw.bin"}, {{0, 11, "--boot", "fw.bin"}}},
        {{"--Help"}, {{-1, -1, "--Help", ""}}},
        {{"-x"}, {{-1, -1, "-x", ""}}},
        {{"--D"}, {{-2, -1, "--D", ""}}},
        {{"--Da"}, {{0, 2, "--Data", ""}}},
        {{"--cmb"}, {{-5, 4, "--cmb", ""}}},
        {{"--D=3"}, {{-2, -1, "--D", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items.front());
        EXPECT_EQ(parse(c.items), c.results);
    }
}

TEST(SimpleOpt, NonOptionArgumentsCollectAtTheEndInTheirOrder)
{
    std::vector<std::string> after;
    EXPECT_EQ(parse({"a.bin", "-h", "b.bin"}, &after), (std::vector<Result>{{0, 0, "-h", ""}}));
    EXPECT_EQ(after, (std::vector<std::string>{"prog", "-h", "a.bin", "b.bin"}));

    // An option moves forward together with its separate argument: "-m" and "3" stay adjacent
    // while x, y and z gather behind in their old order.
    EXPECT_EQ(parse({"x", "-m", "3", "y", "--help", "z"}, &after),
              (std::vector<Result>{{0, 1, "-m", "3"}, {0, 0, "--help", ""}}));
    EXPECT_EQ(after, (std::vector<std::string>{"prog", "-m", "3", "--help", "x", "y", "z"}));
}

TEST(SimpleOpt, MoreThanFiftySkippedItemsMoveInOrder)
{
    std::vector<std::string> items;
    for (int i = 0; i < 120; ++i) {
        items.push_back("f" + std::to_string(i));
    }
    items.push_back("-h");
    std::vector<std::string> after;
    EXPECT_EQ(parse(items, &after).size(), 1u);
    // 122 is the program name, "-h" and the 120 skipped items. The assertion stops the test before
    // the indexing below could run past the end.
    ASSERT_EQ(after.size(), 122u);
    EXPECT_EQ(after[1], "-h");
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(after[2 + i], "f" + std::to_string(i));
    }
}

TEST(SimpleOpt, FlagsAndMatching)
{
    EXPECT_EQ(parse({"--Help"}, nullptr, SO_O_ICASE_LONG), (std::vector<Result>{{0, 0, "--help", ""}}));
    EXPECT_EQ(parse({"--max", "1"}, nullptr, SO_O_EXACT), (std::vector<Result>{{-1, -1, "--max", ""}}));
    EXPECT_EQ(parse({"--maxmsr=1"}, nullptr, SO_O_PEDANTIC), (std::vector<Result>{{-4, 1, "--maxmsr", "1"}}));
    // With SO_O_NOERR an unknown option yields no result at all instead of -1.
    EXPECT_EQ(parse({"-x"}, nullptr, SO_O_NOERR), std::vector<Result>{});
    // The same flag lets a value begin with a dash; without it, "-m" followed by "-h" ends in -6
    // above.
    EXPECT_EQ(parse({"-m", "-1"}, nullptr, SO_O_NOERR), (std::vector<Result>{{0, 1, "-m", "-1"}}));
    EXPECT_EQ(parse({"-hh"}, nullptr, SO_O_CLUMP), (std::vector<Result>{{0, 0, "-h", ""}, {0, 0, "-h", ""}}));
    // Clumped letters are handled one after the other, so "-h" succeeds before "-m" fails for want
    // of an argument.
    EXPECT_EQ(parse({"-hm"}, nullptr, SO_O_CLUMP),
              (std::vector<Result>{{0, 0, "-h", ""}, {-5, 1, "-m", ""}}));

    // No arguments are needed here, as the parser only serves to call CalcMatch.
    CSimpleOpt parser(0, nullptr, c_table, 0);
    EXPECT_EQ(parser.CalcMatch("--maxmsr", "--maxmsr"), -1);
    // A partial match counts the characters after the dashes, here the three of "max"; -1 stands
    // for an exact match. A different number of dashes or a text longer than the entry gives 0.
    EXPECT_EQ(parser.CalcMatch("--maxmsr", "--max"), 3);
    EXPECT_EQ(parser.CalcMatch("--maxmsr", "-max"), 0);
    EXPECT_EQ(parser.CalcMatch("--maxmsr", "--maxmsrx"), 0);
}

TEST(SimpleOpt, DiagnosticsTexts)
{
    const std::pair<_ESOError, const char*> cases[] = {
        {SO_OPT_INVALID, "Invalid argument: -x\n"},
        {SO_OPT_MULTIPLE, "Multiple options matched the supplied option text: -x\n"},
        {SO_ARG_INVALID, "Option doesn't take an argument, but a combined argument was supplied: -x\n"},
        {SO_ARG_INVALID_TYPE, "SO_REQ_CMB style-argument was supplied to a SO_REQ_SEP option: -x\n"},
        {SO_ARG_MISSING, "Required argument was not supplied: -x\n"},
        {SO_ARG_INVALID_DATA, "Option argument looks like another option: -x\n"},
        {SO_SUCCESS, ""},
    };
    for (const auto& [error, text] : cases) {
        testing::internal::CaptureStderr();
        simpleOptDiagnostics(error, "-x");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), text);
    }
}

TEST(SimpleOpt, WordEntriesMatchItemsWithoutADash)
{
    // "start" and "--start" carry different ids, so a mix-up between the word and the dashed
    // option would show in the result.
    const CSimpleOpt::SOption words[] = {{5, "start", SO_NONE},   {6, "stop", SO_NONE},
                                         {7, "mode", SO_REQ_SEP}, {0, "-h", SO_NONE},
                                         {8, "--start", SO_NONE}, SO_END_OF_OPTIONS};
    struct Case
    {
        std::vector<std::string> items;
        int flags;
        std::vector<Result> results;
        std::vector<std::string> after;
    };
    // Matching leaves argv as typed: "sta" is reported as "start" but stays "sta" in after.
    // SO_O_ICASE_WORD covers words alone, so "--START" remains an unknown option.
    const Case cases[] = {
        {{"start"}, 0, {{0, 5, "start", ""}}, {"prog", "start"}},
        {{"sta"}, 0, {{0, 5, "start", ""}}, {"prog", "sta"}},
        // Two words begin with it: an argument, not an error.
        {{"st"}, 0, {}, {"prog", "st"}},
        {{"sta"}, SO_O_EXACT, {}, {"prog", "sta"}},
        {{"START"}, 0, {}, {"prog", "START"}},
        {{"START"}, SO_O_ICASE_WORD, {{0, 5, "start", ""}}, {"prog", "START"}},
        {{"--START"}, SO_O_ICASE_WORD, {{-1, -1, "--START", ""}}, {"prog", "--START"}},
        {{"--start"}, 0, {{0, 8, "--start", ""}}, {"prog", "--start"}},
        {{"mode", "fast"}, 0, {{0, 7, "mode", "fast"}}, {"prog", "mode", "fast"}},
        {{"mode"}, 0, {{-5, 7, "mode", ""}}, {"prog", "mode"}},
        // A word with '=' is not split: it is no entry's text, so an argument.
        {{"mode=fast"}, 0, {}, {"prog", "mode=fast"}},
        {{"a.bin", "stop", "-h", "b.bin"},
         0,
         {{0, 6, "stop", ""}, {0, 0, "-h", ""}},
         {"prog", "stop", "-h", "a.bin", "b.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items.front() + " flags " + std::to_string(c.flags));
        std::vector<std::string> after;
        EXPECT_EQ(parse(c.items, &after, c.flags, words), c.results);
        EXPECT_EQ(after, c.after);
    }
}
