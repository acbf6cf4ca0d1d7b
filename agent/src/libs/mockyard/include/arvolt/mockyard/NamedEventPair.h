#pragma once

#include <Poco/NamedEvent.h>

#include <gtest/gtest.h>

#include <memory>

namespace arvolt {

// Lets a main test and the subroutine test "SUBROUTINE_" + its name, in the same suite, release
// each other across processes: set on one side wakes wait on the other.
class NamedEventPair
{
public:
    // Build the main side before starting its subroutine: it removes the events of earlier runs.
    explicit NamedEventPair(testing::TestInfo const& info);
    ~NamedEventPair();
    NamedEventPair(NamedEventPair const&) = delete;
    NamedEventPair& operator=(NamedEventPair const&) = delete;

    void set();
    // Blocks until the other side sets; no time-out.
    void wait();

private:
    std::unique_ptr<Poco::NamedEvent> own_;
    std::unique_ptr<Poco::NamedEvent> peer_;
};

} // namespace arvolt
