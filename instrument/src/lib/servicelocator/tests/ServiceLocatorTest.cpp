/*
 * Runs a table of named cases, each against a fresh locator. The cases build and end wrappers in
 * different orders or provoke a refusal, then check the exception text and the number of entries.
 * After each case the locator must be empty, which shows that the wrappers took out their own
 * entries.
 */
#include "servicelocator/ServiceLocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tgx {
// Namespace and name determine the mangled text N3tgx7EdmScanE that the first case expects, so
// renaming either breaks it.
class EdmScan
{
public:
    virtual ~EdmScan() = default;
};
} // namespace tgx

namespace {

struct Other
{
};

// Returns an empty string when nothing is thrown. Exceptions other than std::logic_error pass
// through and fail the test.
std::string thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return std::string();
}

} // namespace

TEST(ServiceLocator, EdgeCases)
{
    struct Case
    {
        const char* name;
        std::function<void(tgx::ServiceLocator&)> check;
    };
    const Case cases[] = {
        {"a second wrapper of a type throws and the first stays",
         [](tgx::ServiceLocator& locator) {
             tgx::Service<tgx::EdmScan> first(locator, new tgx::EdmScan);
             // The second constructor throws after deleting its own object, so only the first
             // wrapper is left to count.
             EXPECT_EQ(
                 thrown([&] { tgx::Service<tgx::EdmScan> second(locator, new tgx::EdmScan); }),
                 "Failed assertion 'it == m_services.cend()' Service locator violation for N3tgx7EdmScanE: "
                 "this service is already registered @[src/lib/servicelocator/ServiceLocator:91]");
             EXPECT_EQ(locator.size(), 1u);
         }},
        {"a type registers again after its wrapper ended",
         [](tgx::ServiceLocator& locator) {
             {
                 tgx::Service<tgx::EdmScan> first(locator, new tgx::EdmScan);
             }
             tgx::Service<tgx::EdmScan> again(locator, new tgx::EdmScan);
             EXPECT_EQ(locator.size(), 1u);
         }},
        {"wrappers end in any order and leave the map empty",
         [](tgx::ServiceLocator& locator) {
             // Held by pointers so that the one created first can end first; plain locals would
             // end in reverse order.
             auto a = std::make_unique<tgx::Service<tgx::EdmScan>>(locator, new tgx::EdmScan);
             auto b = std::make_unique<tgx::Service<Other>>(locator, new Other);
             EXPECT_EQ(locator.size(), 2u);
             a.reset();
             b.reset();
             EXPECT_EQ(locator.size(), 0u);
         }},
        {"removing a wrapper that is not the registered one is refused",
         [](tgx::ServiceLocator& locator) {
             tgx::Service<Other> registered(locator, new Other);
             // Never registered: for Other the map holds a different wrapper, and for EdmScan it
             // holds none, which gives the two messages. Neither call removes anything, so the
             // registered wrapper can still remove itself.
             tgx::ServiceBase stranger;
             EXPECT_NE(
                 thrown([&] { locator.remove<Other>(stranger); }).find("does not match with service in map"),
                 std::string::npos);
             EXPECT_NE(
                 thrown([&] { locator.remove<tgx::EdmScan>(stranger); }).find("not found in services map"),
                 std::string::npos);
         }},
    };
    for (const auto& c : cases) {
        // Adds the case name to the output of a failing check.
        SCOPED_TRACE(c.name);
        tgx::ServiceLocator locator;
        c.check(locator);
        EXPECT_EQ(locator.size(), 0u);
    }
}
