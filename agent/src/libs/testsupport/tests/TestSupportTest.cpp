/*
 * Exercises the shared test helpers: temporary directories and file access, the text of thrown
 * exceptions, polling with a deadline, and log capture. The capture tests use named Poco loggers,
 * whose channel and level outlive a scope, so they check what each capture leaves behind as well
 * as what it records.
 */
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/ThrownText.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/File.h>
#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace arvolt::testsupport;

TEST(TempDir, HoldsWrittenBytesAndGoesWithEverythingInIt)
{
    std::string root;
    {
        TempDir dir;
        root = dir.path();
        // The explicit length 3 carries the embedded zero byte, where a plain literal would end
        // after "x".
        std::string const written = dir.write("a/b/c.bin", std::string("x\0y", 3));
        EXPECT_EQ(written, root + "/a/b/c.bin");
        EXPECT_EQ(readFile(written), std::string("x\0y", 3));
        copyFile(written, dir.path("d/e.bin"));
        // The write must replace the three copied bytes; appending would read back ten.
        writeFile(dir.path("d/e.bin"), "shorter");
        EXPECT_EQ(readFile(dir.path("d/e.bin")), "shorter");
        // Created while the first directory still exists, so the two must get different paths.
        TempDir other;
        EXPECT_NE(other.path(), root);
    }
    EXPECT_FALSE(Poco::File(root).exists());
}

TEST(ThrownText, GivesTheTextOfTheAskedTypeOnly)
{
    EXPECT_EQ(thrownText<std::invalid_argument>([] { throw std::invalid_argument("bad"); }), "bad");
    EXPECT_EQ(thrownText<std::exception>([] {}), "no exception");
    EXPECT_THROW(thrownText<std::invalid_argument>([] { throw std::runtime_error("other"); }),
                 std::runtime_error);
}

TEST(WaitUntil, SeesAStateAnotherThreadBringsAndGivesUpOnOneThatNeverComes)
{
    std::atomic<bool> ready{false};
    std::thread setter([&ready] { ready = true; });
    EXPECT_TRUE(waitUntil([&ready] { return ready.load(); }));
    setter.join();
    // The short deadline keeps the case that has to time out quick.
    EXPECT_FALSE(waitUntil([] { return false; }, std::chrono::milliseconds(5)));
}

TEST(ScopedCapture, KeepsMessagesAndRestoresTheLogger)
{
    Poco::Logger& logger = Poco::Logger::get("testsupport.capture");
    CapturingChannel::Ptr before(new CapturingChannel);
    logger.setChannel(before);
    // At error level neither the warning nor the trace below would pass, so both arrive only if
    // the capture changes the level too.
    logger.setLevel(Poco::Message::PRIO_ERROR);
    {
        ScopedCapture capture(logger);
        logger.warning("careful");
        logger.trace("detail");
        EXPECT_EQ(capture.channel().texts(), (std::vector<std::string>{"careful", "detail"}));
        EXPECT_EQ(capture.channel().texts(Poco::Message::PRIO_WARNING), std::vector<std::string>{"careful"});
        // "eta" is a part of "detail", so contains matches inside a text, not just whole messages.
        EXPECT_TRUE(capture.channel().contains("eta"));
        capture.channel().clear();
        EXPECT_TRUE(capture.channel().messages().empty());
        {
            ScopedCapture inner(logger, Poco::Message::PRIO_WARNING);
            logger.information("not at warning");
            logger.warning("inner");
            EXPECT_EQ(inner.channel().texts(), std::vector<std::string>{"inner"});
        }
        // The end of the inner capture must bring back the outer one, channel and level, not the
        // state before both.
        logger.warning("outer again");
        EXPECT_EQ(capture.channel().texts(), std::vector<std::string>{"outer again"});
    }
    // The old channel at the old level again.
    logger.warning("below error");
    logger.error("failed");
    EXPECT_EQ(before->texts(), std::vector<std::string>{"failed"});
}

TEST(ScopedCapture, ComesAndGoesWhileAnotherThreadLogs)
{
    Poco::Logger& logger = Poco::Logger::get("testsupport.busy");
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop)
            logger.information("tick");
    });
    // Twenty swaps of the channel under a thread that logs without pause; each round waits for a
    // message to arrive.
    for (int i = 0; i < 20; ++i) {
        ScopedCapture capture(logger);
        EXPECT_TRUE(capture.channel().waitFor("tick"));
    }
    stop = true;
    busy.join();
}
