#pragma once

namespace MAL::UTI {

// Base that forbids copying its derived class.
class UncopyableC
{
protected:
    UncopyableC() = default;
    ~UncopyableC() = default;

public:
    UncopyableC(const UncopyableC&) = delete;
    UncopyableC& operator=(const UncopyableC&) = delete;
};

} // namespace MAL::UTI
