/*
 * Checks the growing delay: its sequence, its least step and its limits, and the time scale meant
 * for tests.
 */
#include <arvolt/service/DelayCalculator.h>

#include <gtest/gtest.h>

#include <vector>

using arvolt::DelayCalculator;

namespace {

std::vector<unsigned> firstValues(DelayCalculator& delay, int count)
{
    std::vector<unsigned> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(delay.value());
        delay.calculate();
    }
    return values;
}

} // namespace

TEST(DelayCalculator, GrowsByHalfUpToTheMaximumAndResets)
{
    DelayCalculator delay(1000, 32000, 1);
    // Half of the value is added and rounded down: 3375 + 1687 gives 5062. 25624 + 12812 would be
    // 38436, so the maximum of 32000 is returned.
    EXPECT_EQ(firstValues(delay, 12), (std::vector<unsigned>{1000, 1500, 2250, 3375, 5062, 7593, 11389, 17083,
                                                             25624, 32000, 32000, 32000}));
    delay.reset();
    EXPECT_EQ(delay.value(), 1000u);
}

TEST(DelayCalculator, StepIsTheLeastGrowthAndLimitsHold)
{
    struct Case
    {
        unsigned initial, maximum, step;
        std::vector<unsigned> expected;
    };
    // The third case adds 1500000000 to 3000000000, which exceeds a 32-bit unsigned, and still has
    // to end at the maximum.
    std::vector<Case> const cases{
        {0, 10, 3, {0, 3, 6, 9, 10, 10}},        // a zero start still grows by the step
        {1, 4000000000u, 1, {1, 2, 3, 4, 6, 9}}, // small values grow by the step
        {3000000000u,
         4000000000u,
         1,
         {3000000000u, 4000000000u, 4000000000u, 4000000000u, 4000000000u, 4000000000u}},
        {500, 100, 10, {500, 500, 500, 500, 500, 500}}, // a maximum below the start keeps the start
    };
    for (Case const& c : cases) {
        DelayCalculator delay(c.initial, c.maximum, c.step);
        EXPECT_EQ(firstValues(delay, 6), c.expected) << c.initial << " " << c.maximum << " " << c.step;
    }
}

TEST(DelayCalculator, TimeScaleDividesEveryValue)
{
    DelayCalculator delay(1000, 60000, 1);
    DelayCalculator::setTimeScaleForTesting(100);
    EXPECT_EQ(delay.value(), 10u);
    delay.calculate();
    EXPECT_EQ(delay.value(), 15u);
    // A scale of 0 acts like 1, and the stored delay is not scaled itself: 1500 comes back in
    // full.
    DelayCalculator::setTimeScaleForTesting(0);
    EXPECT_EQ(delay.value(), 1500u);
    // The scale is shared by all calculators, so it is put back for the other tests.
    DelayCalculator::setTimeScaleForTesting(1);
    EXPECT_EQ(delay.value(), 1500u);
}
