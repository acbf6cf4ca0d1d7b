#pragma once

#include <cstdint>

namespace BSS::TSK {

// A member-function selector as the poster chose it: address word and adjustment word.
struct MemberSelectorT
{
    uintptr_t address = 0;
    uintptr_t adjustment = 0;

    bool isNull() const { return address == 0 && (adjustment & 1u) == 0; }
    bool operator==(const MemberSelectorT& other) const
    {
        return address == other.address && adjustment == other.adjustment;
    }
};

// Chosen by the poster and handed unchanged to the command's execute; the queue never calls the selectors.
struct Param0T
{
    MemberSelectorT first;
    MemberSelectorT second;
    int32_t value = 0;

    bool hasNullSelectors() const { return first.isNull() && second.isNull(); }
    bool operator==(const Param0T& other) const
    {
        return first == other.first && second == other.second && value == other.value;
    }
};

} // namespace BSS::TSK
