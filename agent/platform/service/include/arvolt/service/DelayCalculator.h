#pragma once

namespace arvolt {

// The wait before the next attempt after a failure, in milliseconds: it starts at the initial
// value and grows by half (at least by step) up to the maximum with each failure.
class DelayCalculator
{
public:
    DelayCalculator(unsigned initial, unsigned maximum, unsigned step);

    unsigned value() const;
    void calculate();
    void reset();

    // Every calculator's value is divided by the divisor (0 and 1 restore real time), so that
    // tests of retrying code do not wait for seconds.
    static void setTimeScaleForTesting(unsigned divisor);

private:
    unsigned initial_;
    unsigned maximum_;
    unsigned step_;
    unsigned value_;
};

} // namespace arvolt
