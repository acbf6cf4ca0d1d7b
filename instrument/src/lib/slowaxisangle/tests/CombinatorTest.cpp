/*
 * Drives SampleTimestampCombinator with hand-made feeds and checks the samples it pairs, its
 * state, its error code, its queues and its counters. Most behaviour is held in one table: each
 * Case lists feeds in order, and the parameterised test replays them against a fresh combinator
 * whose callback collects the pairs in a vector. Errors raised while feeding are expected as a
 * state and not as an exception; only a later combine() throws. Three plain tests cover what the
 * table cannot express: reset, a missing callback and the error texts.
 */
#include "slowaxisangle/SampleTimestampCombinator.h"
#include "tavrinolog/TavrinoLogger.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using tgx::SlowAngleBase::Sample;
using tgx::slowaxisangle::MCUSample;
using tgx::slowaxisangle::SampleTimestampCombinator;
using tgx::slowaxisangle::TimestampSample;
using State = SampleTimestampCombinator::State;

namespace {

// The nominal distance between two time stamps. It divides by two without remainder, so one and a
// half periods are exactly 750000.
constexpr std::uint64_t P = 500000;
constexpr std::uint64_t T0 = 1000000;

// One feed: a time stamp (T), an invalid time stamp (I) or a microcontroller tick (M).
struct Feed
{
    // The test body compares only with 'M' and 'T', so 'I' takes the time stamp path with a
    // validity flag of 0.
    char kind;
    std::uint64_t value;
};

// Alternates time stamp and tick, so each tick finds its partner already queued. The cast lets the
// tick wrap as an 8-bit counter does: pairs(3, 254) yields ticks 254, 255 and 0 at T0, T0 + P and
// T0 + 2 * P.
std::vector<Feed> pairs(unsigned count, std::uint8_t firstTick, std::uint64_t firstTimestamp = T0)
{
    std::vector<Feed> feeds;
    for (unsigned i = 0; i < count; ++i) {
        feeds.push_back({'T', firstTimestamp + i * P});
        feeds.push_back({'M', static_cast<std::uint8_t>(firstTick + i)});
    }
    return feeds;
}

// The left side is taken by value, so neither operand changes and the inserted range cannot
// overlap the vector that grows.
std::vector<Feed> operator+(std::vector<Feed> first, const std::vector<Feed>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Values are not wrapped here: repeated('M', 21, 1, 1) gives 1 to 21, and ticks are narrowed to 8
// bits only when fed.
std::vector<Feed> repeated(char kind, unsigned count, std::uint64_t first, std::uint64_t step)
{
    std::vector<Feed> feeds;
    for (unsigned i = 0; i < count; ++i) {
        feeds.push_back({kind, first + i * step});
    }
    return feeds;
}

struct Case
{
    std::string name;
    std::vector<Feed> feeds;
    State state;
    SampleTimestampCombinator::Error error;
    // Counts callback calls, fillers included: ticks 10 and 12 against three time stamps give 3.
    unsigned paired;
    // What remains unpaired at the end. A time stamp that causes an error is not queued: with T0,
    // T0 + 1.5 P and T0 + 4 P the third is refused and 2 remain.
    unsigned queuedTimestamps;
    // A refused tick leaves the queue as it was. After ticks 1 to 19, tick 21 would need a filler
    // for 20 as well, making 21 entries against a limit of 20, so neither goes in and 19 remain.
    unsigned queuedMcu;
    // Steps clearly longer than one period, the one that ends in an error included: T0 + P
    // followed by T0 + 5 * P is a step of four periods and counts 1.
    int largeSteps;
    // Long steps that are no whole multiple of the period: 1.5 P and 2.5 P count here as well as
    // in largeSteps, 4 P does not, and the short step of P / 3 is in neither.
    int nonWhole;
    // Further checks on the paired samples.
    std::function<void(const std::vector<Sample>&)> check;
};

// GoogleTest prints the parameter of a failing case through this operator, so the report shows the
// name and not raw bytes.
std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

// The entries are filled by position, so the order of the numbers must follow the fields of Case:
// paired, queued time stamps, queued ticks, large steps, non-whole periods. The final entry is
// nullptr where the counts say enough.
const Case c_cases[] = {
    {"WholePeriodsLockAndTheTickCountPasses255", pairs(300, 250), State::Locked,
     SampleTimestampCombinator::NoError, 300, 0, 0, 0, 0,
     [](const std::vector<Sample>& out) {
         // The count starts at the first tick and then runs on past the 8-bit wrap: the seventh
         // tick arrives as 0 and must come out as 256, the last as 250 + 299 = 549.
         EXPECT_EQ(out[0].tickCount, 250u);
         EXPECT_EQ(out[5].tickCount, 255u);
         EXPECT_EQ(out[6].tickCount, 256u);
         EXPECT_EQ(out[299].tickCount, 549u);
         for (std::size_t i = 0; i < out.size(); ++i) {
             EXPECT_EQ(out[i].timestamp, T0 + i * P);
         }
     }},
    {"OneAndAHalfPeriodsCountsAndQueues",
     {{'T', T0}, {'T', T0 + P + P / 2}},
     State::NotLocked,
     SampleTimestampCombinator::NoError,
     0,
     2,
     0,
     1,
     1,
     nullptr},
    {"TwoAndAHalfPeriodsAfterItIsTimestampStepTooBig",
     {{'T', T0}, {'T', T0 + P + P / 2}, {'T', T0 + 4 * P}},
     State::Error,
     SampleTimestampCombinator::TimestampStepTooBig,
     0,
     2,
     0,
     2,
     2,
     nullptr},
    {"ShortDeltaIsOnlyWarned",
     {{'T', T0}, {'T', T0 + P / 3}, {'M', 7}, {'M', 8}},
     State::Locked,
     SampleTimestampCombinator::NoError,
     2,
     0,
     0,
     0,
     0,
     nullptr},
    {"ReferenceAfterLockIsTheLastPairedTimestamp", pairs(2, 1) + std::vector<Feed>{{'T', T0 + 5 * P}},
     State::Error, SampleTimestampCombinator::TimestampStepTooBig, 2, 0, 0, 1, 0, nullptr},
    {"TickStepOfTwoInsertsOneFiller",
     std::vector<Feed>{{'T', T0}, {'T', T0 + P}, {'T', T0 + 2 * P}, {'M', 10}, {'M', 12}}, State::Locked,
     SampleTimestampCombinator::NoError, 3, 0, 0, 0, 0,
     [](const std::vector<Sample>& out) {
         // The filler stands in for the missing tick 11 and uses up the middle time stamp, so tick
         // 12 meets T0 + 2 * P. Its angle of 12.5 is the tick plus 0.5 that the test body feeds.
         EXPECT_EQ(out[1].status, SampleTimestampCombinator::c_fillerStatus);
         EXPECT_EQ(out[1].angle, 0.0);
         EXPECT_EQ(out[1].tickCount, 11u);
         EXPECT_EQ(out[2].tickCount, 12u);
         EXPECT_EQ(out[2].angle, 12.5);
     }},
    {"TickStepOfThreeIsMcuStepTooBig", pairs(1, 10) + std::vector<Feed>{{'T', T0 + P}, {'M', 13}},
     State::Error, SampleTimestampCombinator::McuStepTooBig, 1, 1, 0, 0, 0, nullptr},
    {"TickWrapsFrom255To0", pairs(3, 254), State::Locked, SampleTimestampCombinator::NoError, 3, 0, 0, 0, 0,
     [](const std::vector<Sample>& out) { EXPECT_EQ(out[2].tickCount, 256u); }},
    {"TwentyFirstMcuSampleIsMcuOverflowWithoutA21stItem", repeated('M', 21, 1, 1), State::Error,
     SampleTimestampCombinator::McuQueueOverflow, 0, 0, 20, 0, 0, nullptr},
    {"FillerThatWouldOverfillIsMcuOverflow", repeated('M', 19, 1, 1) + std::vector<Feed>{{'M', 21}},
     State::Error, SampleTimestampCombinator::McuQueueOverflow, 0, 0, 19, 0, 0, nullptr},
    {"TwentyFirstTimestampIsTimestampOverflowWithoutA21stItem", repeated('T', 21, T0, P), State::Error,
     SampleTimestampCombinator::TimestampQueueOverflow, 0, 20, 0, 0, 0, nullptr},
    {"InErrorStateFeedsDoNothing", repeated('M', 21, 1, 1) + std::vector<Feed>{{'T', T0}, {'M', 22}},
     State::Error, SampleTimestampCombinator::McuQueueOverflow, 0, 0, 20, 0, 0, nullptr},
    {"InvalidTimestampMarksStatus",
     {{'I', T0}, {'M', 3}},
     State::Locked,
     SampleTimestampCombinator::NoError,
     1,
     0,
     0,
     0,
     0,
     [](const std::vector<Sample>& out) { EXPECT_EQ(out[0].status, 0x10000 + 3); }},
};

// The logger is a fixture member, so it outlives the combinator that the test body creates with
// it.
class CombinatorCases : public testing::TestWithParam<Case>
{
protected:
    tgx::TavrinoLogger logger{"combinatortest"};
};

} // namespace

TEST_P(CombinatorCases, FeedsGiveStateAndPairs)
{
    const Case& c = GetParam();
    std::vector<Sample> out;
    SampleTimestampCombinator combinator(P, logger, [&](const Sample& sample) { out.push_back(sample); });
    for (const Feed& feed : c.feeds) {
        if (feed.kind == 'M') {
            const auto tick = static_cast<std::uint8_t>(feed.value);
            // Angle, second value and status are all derived from the tick, so a check can tell
            // from a sample which tick it came from. Feeding must not throw even when it leads to
            // the error state.
            EXPECT_NO_THROW(combinator.feedMCUSample(MCUSample{tick + 0.5, -1.0 * tick, tick, tick}));
        } else {
            combinator.feedTimestamp(
                TimestampSample{feed.value, static_cast<std::uint8_t>(feed.kind == 'T')});
        }
    }
    EXPECT_EQ(combinator.getState(), c.state);
    EXPECT_EQ(combinator.getErrorCode(), c.error);
    EXPECT_EQ(out.size(), c.paired);
    EXPECT_EQ(combinator.queuedTimestamps(), c.queuedTimestamps);
    EXPECT_EQ(combinator.queuedMCUSamples(), c.queuedMcu);
    EXPECT_EQ(combinator.getLargeSteps(), c.largeSteps);
    EXPECT_EQ(combinator.getNonWholePeriods(), c.nonWhole);
    // The size is tested again because EXPECT_EQ lets the test go on after a mismatch, and the
    // checks index into out without a bound.
    if (c.check && out.size() == c.paired) {
        c.check(out);
    }
    if (c.state == State::Error) {
        // The whole assertion text is compared, with the source name and number in it, so a change
        // to either in the combinator has to be made here too.
        EXPECT_EQ(testsupport::thrownText<std::logic_error>([&] { combinator.combine(); }),
                  "Failed assertion: 'm_state != State::Error' "
                  "@[src/lib/slowaxisangle/SampleTimestampCombinator:208]");
    } else {
        EXPECT_NO_THROW(combinator.combine());
    }
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, CombinatorCases, testing::ValuesIn(c_cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Combinator, ResetRestoresTheInitialState)
{
    tgx::TavrinoLogger logger("combinatortest");
    std::vector<Sample> out;
    SampleTimestampCombinator combinator(P, logger, [&](const Sample& sample) { out.push_back(sample); });
    combinator.feedTimestamp({T0, 1});
    combinator.feedMCUSample({1.0, 0.0, 40, 0});
    // Three periods after the paired T0 is too big a step, which brings the error state that reset
    // must clear.
    combinator.feedTimestamp({T0 + 3 * P, 1});
    ASSERT_EQ(combinator.getState(), State::Error);
    combinator.reset();
    EXPECT_EQ(combinator.getState(), State::NotLocked);
    EXPECT_EQ(combinator.getErrorCode(), SampleTimestampCombinator::NoError);
    EXPECT_EQ(combinator.getLargeSteps(), 0);
    // Not locked again: any tick and any time stamp start a new lock.
    combinator.feedTimestamp({7, 1});
    // Time stamp 7 lies far before T0 and tick 3 does not follow 40. Both would be judged against
    // the old pair if reset kept it; the count of 3 shows that counting starts afresh.
    combinator.feedMCUSample({2.0, 0.0, 3, 0});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].tickCount, 3u);
    EXPECT_TRUE(combinator.isLocked());
}

TEST(Combinator, CombinePairChangesNoStateAndAnEmptyCallbackThrows)
{
    tgx::TavrinoLogger logger("combinatortest");
    SampleTimestampCombinator combinator(P, logger, nullptr);
    Sample pair;
    // The status 4 comes out as 0x10004 because the time stamp's validity flag is 0.
    combinator.combinePair(pair, {1.5, 2.5, 9, 4}, {T0, 0});
    EXPECT_EQ(pair.angle, 1.5);
    EXPECT_EQ(pair.aux, 2.5);
    EXPECT_EQ(pair.timestamp, T0);
    EXPECT_EQ(pair.tickCount, 9u);
    EXPECT_EQ(pair.status, 0x10004);
    EXPECT_EQ(combinator.getState(), State::NotLocked);
    combinator.feedTimestamp({T0, 1});
    // The tick completes a pair with the queued time stamp, so the empty std::function is called
    // and its exception reaches the caller.
    EXPECT_THROW(combinator.feedMCUSample({1.0, 0.0, 1, 0}), std::bad_function_call);
}

TEST(Combinator, ErrorTexts)
{
    EXPECT_EQ(SampleTimestampCombinator::errorText(0), "no error");
    EXPECT_EQ(SampleTimestampCombinator::errorText(1), "mcu queue overflow");
    EXPECT_EQ(SampleTimestampCombinator::errorText(2), "timestamp queue overflow");
    EXPECT_EQ(SampleTimestampCombinator::errorText(3), "mcu step too big");
    EXPECT_EQ(SampleTimestampCombinator::errorText(4), "timestamp step too big");
    EXPECT_EQ(SampleTimestampCombinator::errorText(5), "timestamp unaligned");
    // A code outside the known range is put into the text as a number.
    EXPECT_EQ(SampleTimestampCombinator::errorText(9), "unknown error (9)");
}
