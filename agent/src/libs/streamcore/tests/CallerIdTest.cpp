/*
 * Checks that caller identities compare by value: default ones are equal, generated ones differ,
 * and copying or assigning keeps the value. An identity made from a namespace and a name comes out
 * the same each time.
 */
#include <arvolt/streamcore/CallerId.h>

#include <Poco/UUID.h>

#include <gtest/gtest.h>

using arvolt::CallerId;

TEST(CallerId, DefaultsAreEqualAndGeneratedOnesDiffer)
{
    EXPECT_TRUE(CallerId() == CallerId());
    CallerId const first = CallerId::generate();
    CallerId const second = CallerId::generate();
    EXPECT_FALSE(first == second);
    EXPECT_FALSE(first == CallerId());
}

TEST(CallerId, NameBasedIdentityIsStable)
{
    CallerId const a = CallerId::generate(Poco::UUID::dns(), "broker.one");
    CallerId const b = CallerId::generate(Poco::UUID::dns(), "broker.one");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == CallerId::generate(Poco::UUID::dns(), "broker.two"));
    // The namespace counts as well as the name.
    EXPECT_FALSE(a == CallerId::generate(Poco::UUID::uri(), "broker.one"));
}

TEST(CallerId, CopiesCarryTheValue)
{
    CallerId const original = CallerId::generate();
    CallerId copy(original);
    EXPECT_TRUE(copy == original);
    CallerId assigned;
    assigned = original;
    EXPECT_TRUE(assigned == original);
    // Assigning an object to itself must leave its value whole.
    assigned = assigned;
    EXPECT_TRUE(assigned == original);
    // Changing the copy must not reach the original, checked two lines below.
    copy = CallerId();
    EXPECT_TRUE(copy == CallerId());
    EXPECT_FALSE(original == CallerId());
}
