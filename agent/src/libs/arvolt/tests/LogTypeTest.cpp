/*
 * Checks how LogType texts become bits, read through the XML archive and serializer that handle
 * configuration, and how bits are tested with contains.
 */
#include <arvolt/testsupport/LogCapture.h>

#include <arvolt/core/LogType.h>
#include <arvolt/serialization/XmlArchive.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using arvolt::LogType;
using namespace arvolt::core::serialization;

// LogType{} is the value the error handler falls back on, so a bad or missing text ends as 0 and
// not as an exception.
LogType readLogType(std::string const& xml)
{
    std::istringstream in(xml);
    XmlArchive archive(in);
    return Serializer<NodeRef>().Deserialize<LogType>(archive["LogType"], Mandatory(),
                                                      StandardValueErrorHandler<LogType>(LogType{}));
}

struct LogTypeCase
{
    std::string text;
    unsigned bits;
    bool warned;
};

TEST(LogType, TextsGiveTheirBitsAndBadTextsWarnOnceAndGiveZero)
{
    // Bits add up: Console|Remote is 4 + 8 = 12. A repeated name is accepted, but four names, a
    // trailing bar, a leading blank or lower case are not.
    LogTypeCase const cases[] = {
        {"Console", 4, false},
        {"File", 2, false},
        {"Remote", 8, false},
        {"Null", 1, false},
        {"Console|File|Remote", 14, false},
        {"Console|Console", 4, false},
        {"Null|Console", 1, false}, // Null ends the walk
        {"Console|Remote", 12, false},
        {"Null|Null", 0, true},
        {"Remote|Null", 0, true},
        {"console", 0, true},
        {"Console|File|Remote|Console", 0, true},
        {"Console|", 0, true},
        {" Console", 0, true},
    };
    for (auto const& c : cases) {
        // A new capture for each case keeps the warning count from adding up over the table.
        arvolt::testsupport::ScopedCapture capture(Poco::Logger::root());
        LogType const type = readLogType("<Bootstrap><LogType>" + c.text + "</LogType></Bootstrap>");
        EXPECT_EQ(static_cast<unsigned>(type), c.bits) << c.text;
        auto const warnings = capture.channel().texts(Poco::Message::PRIO_WARNING);
        // Must stop the test on a wrong count, since warnings[0] is read below.
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.text;
        if (c.warned) {
            EXPECT_EQ(warnings[0], "Value at position 'Bootstrap/LogType' broke rule 'Matches '" +
                                       std::string(arvolt::logTypePattern) + "''.")
                << c.text;
        }
    }
}

TEST(LogType, MissingKeyIsSilentlyZero)
{
    arvolt::testsupport::ScopedCapture capture(Poco::Logger::root());
    EXPECT_EQ(static_cast<unsigned>(readLogType("<Bootstrap/>")), 0u);
    EXPECT_TRUE(capture.channel().messages().empty());
}

TEST(LogType, BitOperations)
{
    LogType const type = LogType::Console | LogType::Remote;
    EXPECT_TRUE(contains(type, LogType::Console));
    EXPECT_TRUE(contains(type, LogType::Remote));
    EXPECT_FALSE(contains(type, LogType::File));
    // contains needs all the bits asked for: 12 holds Console (4) but not File (2), so
    // Console|File is refused.
    EXPECT_FALSE(contains(type, LogType::Console | LogType::File));
}

} // namespace
