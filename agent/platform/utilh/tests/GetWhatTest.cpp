/*
 * Pins the text utilh::getWhat returns: name, colon and message for Poco exceptions, the name
 * alone without a message, and plain what() for standard ones.
 */
#include <utilh/getWhat.h>

#include <gtest/gtest.h>

#include <stdexcept>

TEST(GetWhat, PocoExceptionGivesNameAndMessage)
{
    Poco::NotFoundException e("the thing");
    EXPECT_EQ(utilh::getWhat(e), "Not found: the thing");
}

TEST(GetWhat, PocoExceptionWithoutMessageGivesName)
{
    Poco::TimeoutException e;
    EXPECT_EQ(utilh::getWhat(e), "Timeout");
}

TEST(GetWhat, StandardExceptionGivesWhat)
{
    std::invalid_argument e("bad argument");
    EXPECT_EQ(utilh::getWhat(e), "bad argument");
}

TEST(GetWhat, WorksThroughBaseReference)
{
    // Poco's own what() gives just the name, so the message must survive the std::exception
    // reference.
    try {
        throw Poco::SystemException("cannot lock mutex");
    } catch (std::exception const& e) {
        EXPECT_EQ(utilh::getWhat(e), "System exception: cannot lock mutex");
    }
}
