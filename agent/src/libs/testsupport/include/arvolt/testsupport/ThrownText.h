#pragma once

#include <string>

namespace arvolt {
namespace testsupport {

// The text of the exception of type E the call throws, or "no exception"; any other exception passes
// through, so the test fails on it.
template <class E, class F> std::string thrownText(F&& call)
{
    try {
        call();
    } catch (E const& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace testsupport
} // namespace arvolt
