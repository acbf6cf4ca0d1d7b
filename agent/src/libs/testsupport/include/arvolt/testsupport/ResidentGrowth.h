#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define ARVOLT_RESIDENT_GROWTH_JUDGED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARVOLT_RESIDENT_GROWTH_JUDGED 0
#endif
#endif
#ifndef ARVOLT_RESIDENT_GROWTH_JUDGED
#define ARVOLT_RESIDENT_GROWTH_JUDGED 1
#endif

// Expects the growth below `limitKb`; under AddressSanitizer, whose quarantine keeps freed memory
// resident, the test is reported skipped at this point instead.
#define EXPECT_GROWTH_BELOW(growth, limitKb)                                                                 \
    if (!ARVOLT_RESIDENT_GROWTH_JUDGED) {                                                                    \
        GTEST_SKIP() << "resident growth is not judged under AddressSanitizer (its quarantine keeps freed "  \
                        "memory resident)";                                                                  \
    } else                                                                                                   \
        EXPECT_LT((growth).kb(), (limitKb))

namespace arvolt {
namespace testsupport {

// How far the process's resident memory rose above where it stood at construction, at its highest.
// The kernel's high-water mark is reset at construction where it allows, so that an earlier peak of
// the test program does not hide a later one.
class ResidentGrowth
{
public:
    ResidentGrowth();
    // The peak since construction minus the resident size at construction, in kB.
    long kb() const;

private:
    long start_;
};

} // namespace testsupport
} // namespace arvolt
