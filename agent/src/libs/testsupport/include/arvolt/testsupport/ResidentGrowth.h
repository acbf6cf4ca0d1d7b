#pragma once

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
