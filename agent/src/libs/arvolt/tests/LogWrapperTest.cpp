/*
 * Checks which messages LogWrapper passes on to the Poco logger of the same name, depending on the
 * priority, the logger's level and whether a channel is set.
 */
#include <arvolt/testsupport/LogCapture.h>

#include <arvolt/core/LogWrapper.h>

#include <gtest/gtest.h>

namespace {

using arvolt::LogWrapper;

TEST(LogWrapper, LogsPrioritiesOneToSixUpToTheLoggerLevel)
{
    Poco::Logger& logger = Poco::Logger::get("LogWrapperTest.levels");
    // In Poco a lower number is more severe. At level warning (4), error (3) and warning pass,
    // while notice (5) is dropped.
    arvolt::testsupport::ScopedCapture capture(logger, Poco::Message::PRIO_WARNING);
    LogWrapper wrapper("LogWrapperTest.levels");
    wrapper.Log(LogWrapper::Error, "error");
    wrapper.Log(LogWrapper::Warning, "warning");
    wrapper.Log(LogWrapper::Notice, "notice");
    auto const messages = capture.channel().messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].getText(), "error");
    EXPECT_EQ(messages[0].getPriority(), Poco::Message::PRIO_ERROR);
    EXPECT_EQ(messages[0].getSource(), "LogWrapperTest.levels");
    EXPECT_EQ(messages[1].getText(), "warning");
}

TEST(LogWrapper, PrioritiesOutsideOneToSixWriteNothingAtAnyLevel)
{
    Poco::Logger& logger = Poco::Logger::get("LogWrapperTest.range");
    arvolt::testsupport::ScopedCapture capture(logger, Poco::Message::PRIO_TRACE);
    LogWrapper wrapper("LogWrapperTest.range");
    // 7 and 8 are Poco's debug and trace, which the logger itself would accept at this level, so
    // the wrapper must be what drops them.
    for (int priority : {0, 7, 8, 9, -1}) {
        wrapper.Log(static_cast<LogWrapper::Priority>(priority), "dropped");
    }
    // A valid priority proves that the capture works.
    wrapper.Log(LogWrapper::Information, "kept");
    auto const messages = capture.channel().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].getText(), "kept");
}

TEST(LogWrapper, LoggerWithoutChannelWritesNothing)
{
    Poco::Logger& logger = Poco::Logger::get("LogWrapperTest.nochannel");
    logger.setChannel(nullptr);
    // With the level fully open, the missing channel is what the call has to cope with.
    logger.setLevel(Poco::Message::PRIO_TRACE);
    LogWrapper wrapper("LogWrapperTest.nochannel");
    EXPECT_NO_THROW(wrapper.Log(LogWrapper::Fatal, "nowhere"));
}

} // namespace
