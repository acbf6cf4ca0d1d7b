/*
 * Checks how bootstrap parameters are turned into an ArvoltInitParams record, from an ini file
 * named by path and from an XML text in memory. The ini cases write bytes to a temporary file,
 * read it through the factory and compare the record, the exception text and what reached the root
 * logger. The XML cases hand the text over directly and look for the values under
 * GlobalConfig/Bootstrap. Both fixtures turn an ArvoltInitException into its message, so a case is
 * one comparison of strings.
 */
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TempDir.h>

#include <arvolt/core/ArvoltExceptions.h>
#include <arvolt/core/ArvoltInitParams.h>
#include <arvolt/utils/User.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using arvolt::LogType;
using arvolt::core::ArvoltInitException;
using arvolt::core::ArvoltInitParams;
using arvolt::core::arvoltInitParamsFactory;
using arvolt::core::arvoltInitParamsFactoryFromString;
using arvolt::testsupport::TempDir;

std::string const clientId = "6c5b1d9e-2f1a-4c3b-9d8e-7f6a5b4c3d2e";

// Builds a section with just the required keys; extraKeys must bring its own line ends, since a
// second section may be appended. The blank after the semicolon is deliberate input: the list
// still has to read as "/opt/b/bundles" without it.
std::string iniSection(std::string const& section, std::string const& extraKeys)
{
    return "[" + section + "]\n" + "ClientId=" + clientId + "\n" +
           "BundleDirectory=/opt/a/bundles; /opt/b/bundles\n"
           "CodeCacheDirectory=/tmp/cache\n" +
           extraKeys;
}

// Built from clientId during static initialisation, so it has to stay below clientId in this file.
std::string const fullIni = "; a bootstrap file\n"
                            "[Veltrio]\n"
                            "ClientName=Scanner 7\n"
                            "ClientId=" +
                            clientId +
                            "\n"
                            "BundleDirectory=/opt/a/bundles;/opt/b/bundles\n"
                            "CodeCacheDirectory=/var/cache/agent\n"
                            "Language=en\n"
                            "DataDirectory=/var/lib/agent\n"
                            "BundleConfigFile=/etc/agent/bundles.properties\n"
                            "GlobalConfigFile=/etc/agent/global.xml\n"
                            "LogFile=/var/log/agent.log\n"
                            "LogLevel=6\n"
                            "LogType=Console|File\n"
                            "LogRotation=10 K\n"
                            "LogSecondaryPath=/var/log/agent.1.log\n"
                            "LogFileFlush=false\n";

class BootstrapIni : public ::testing::Test
{
protected:
    // Writes the bytes under a fixed name and passes the path as pointer and length. The fixed
    // name lets expected messages be built with path() before the read happens.
    ArvoltInitParams read(std::string const& bytes)
    {
        std::string const path = dir.write("bootstrap.ini", bytes);
        return arvoltInitParamsFactory(path.data(), static_cast<unsigned>(path.size()));
    }

    // The message of the ArvoltInitException the bytes give, or "" when they read.
    std::string failure(std::string const& bytes)
    {
        // Another exception type is not caught here and fails the test through gtest, so an empty
        // result means that the read succeeded.
        try {
            read(bytes);
        } catch (ArvoltInitException const& e) {
            return e.what();
        }
        return {};
    }

    std::string path() const { return dir.path("bootstrap.ini"); }

    TempDir dir;
    // Collects the root logger's messages for the whole test, so a check at the end covers each
    // read made before it.
    arvolt::testsupport::ScopedCapture rootLog{Poco::Logger::root()};
};

TEST_F(BootstrapIni, ReadsEveryKeyIntoTheRecord)
{
    ArvoltInitParams const params = read(fullIni);
    EXPECT_EQ(params.clientName, "Scanner 7");
    EXPECT_EQ(params.clientId, clientId);
    // The extra parentheses are needed because the preprocessor would split the macro arguments at
    // the comma inside the braces.
    EXPECT_EQ(params.ospInfo.BundleDirectory, (std::vector<std::string>{"/opt/a/bundles", "/opt/b/bundles"}));
    EXPECT_EQ(params.ospInfo.CodeCacheDirectory, "/var/cache/agent");
    EXPECT_EQ(params.ospInfo.Language, "en");
    EXPECT_EQ(params.ospInfo.DataDirectory, "/var/lib/agent");
    EXPECT_EQ(params.ospInfo.BundleConfigFile, "/etc/agent/bundles.properties");
    EXPECT_EQ(params.globalConfigFile, "/etc/agent/global.xml");
    EXPECT_EQ(params.logLevel, 6);
    EXPECT_EQ(params.logType, LogType::Console | LogType::File);
    // The properties are a sequence of pairs, so this comparison checks their order as well as
    // their values.
    arvolt::LogProperties const expected{{"path", "/var/log/agent.log"},
                                         {"rotation", "10 K"},
                                         {"secondaryPath", "/var/log/agent.1.log"},
                                         {"flush", "false"}};
    EXPECT_EQ(params.logProperties, expected);
    EXPECT_TRUE(rootLog.channel().messages().empty());
}

TEST_F(BootstrapIni, MissingOptionalKeysTakeTheirDefaultsSilently)
{
    // With no extra keys, the client name falls back to the current user, the level to 1 and the
    // log file to "log.txt".
    ArvoltInitParams const params = read(iniSection("Veltrio", ""));
    EXPECT_EQ(params.clientName, arvolt::utils::GetUser());
    EXPECT_EQ(params.ospInfo.BundleDirectory, (std::vector<std::string>{"/opt/a/bundles", "/opt/b/bundles"}));
    EXPECT_TRUE(params.ospInfo.Language.empty());
    EXPECT_TRUE(params.globalConfigFile.empty());
    EXPECT_EQ(params.logLevel, 1);
    // A missing LogType gives no bits at all, which differs from the text "Null" with its value 1.
    EXPECT_EQ(static_cast<unsigned>(params.logType), 0u);
    // Rotation, secondary path and flush are left out of the list when their keys are missing;
    // they are not added with empty values.
    EXPECT_EQ(params.logProperties, (arvolt::LogProperties{{"path", "log.txt"}}));
    EXPECT_TRUE(rootLog.channel().messages().empty());
}

TEST_F(BootstrapIni, ByteOrderMarks)
{
    std::string const body = iniSection("Veltrio", "");
    std::string const refused =
        "Could not load bootstrap ini file (can not handle byte order mark): '" + path() + "'";
    struct Case
    {
        std::string head;
        bool refusedMark;
    };
    // The lengths are given because a zero byte would otherwise end the string: "\x00\x00\xFE\xFF"
    // would become empty. The accepted heads other than the UTF-8 mark end in a line break, so
    // that [Veltrio] still starts its own line. The last one differs from a refused mark in its
    // fourth byte alone.
    Case const cases[] = {
        {std::string("\xFE\xFF", 2), true},         {std::string("\xFF\xFE", 2), true},
        {std::string("\xFF\xFE\x00\x00", 4), true}, {std::string("\x00\x00\xFE\xFF", 4), true},
        {std::string("\xEF\xBB\xBF", 3), false},    {std::string("\xFE\n", 2), false},
        {std::string("\xFF\n", 2), false},          {std::string("\x00\n", 2), false},
        {std::string("\x00\x00\xFE\n", 4), false},
    };
    for (auto const& c : cases) {
        std::string const message = failure(c.head + body);
        if (c.refusedMark) {
            EXPECT_EQ(message, refused) << testing::PrintToString(c.head);
        } else {
            // Read from the first byte (or after the UTF-8 mark): the junk line becomes a key of no section.
            EXPECT_EQ(message, "") << testing::PrintToString(c.head);
        }
    }
    // Also checks a value, to show that the section header right behind the skipped mark was
    // recognised.
    EXPECT_EQ(read(std::string("\xEF\xBB\xBF", 3) + body).clientId, clientId);
}

TEST_F(BootstrapIni, FilesUnderFourBytesHaveNotEnoughData)
{
    // These texts have 0 or 3 bytes. The UTF-8 mark is accepted in front of a longer text, but
    // alone it is too short and gets the size message.
    for (std::string const bytes : {"", "[A]", "\xEF\xBB\xBF", "a=b"}) {
        EXPECT_EQ(failure(bytes), "Could not load bootstrap ini file (not enough data): '" + path() + "'");
    }
}

TEST_F(BootstrapIni, MissingFileGivesThePocoText)
{
    std::string const missing = dir.path("missing.ini");
    try {
        arvoltInitParamsFactory(missing.data(), static_cast<unsigned>(missing.size()));
        FAIL() << "no exception";
    } catch (ArvoltInitException const& e) {
        // The text carries no "Could not load" prefix, unlike the failures for short files and
        // refused marks.
        EXPECT_EQ(std::string(e.what()), "File not found: " + missing);
    }
}

TEST_F(BootstrapIni, PathIsExpanded)
{
    dir.write("bootstrap.ini", iniSection("Veltrio", ""));
    // The last argument replaces an existing value, so a repeated run in the same process points
    // to the current directory.
    setenv("ARVOLT_BOOTSTRAP_TEST_DIR", dir.path().c_str(), 1);
    std::string const path = "$ARVOLT_BOOTSTRAP_TEST_DIR/bootstrap.ini";
    EXPECT_EQ(arvoltInitParamsFactory(path.data(), static_cast<unsigned>(path.size())).clientId, clientId);
}

TEST_F(BootstrapIni, PointerAndSizeChecks)
{
    // The inner catch checks the text and rethrows, so that EXPECT_THROW can check the type.
    // Without EXPECT_THROW, a call that throws nothing would pass unnoticed.
    EXPECT_THROW(
        {
            try {
                arvoltInitParamsFactory(nullptr, 3);
            } catch (ArvoltInitException const& e) {
                EXPECT_STREQ(e.what(),
                             "arvoltInitParamsFactoryFromString: iniPath pointer must not be null!");
                throw;
            }
        },
        ArvoltInitException);
    EXPECT_THROW(
        {
            try {
                // The pointer is valid here and the size was non-zero above, so each call can
                // break just one of the two rules.
                arvoltInitParamsFactory("x", 0);
            } catch (ArvoltInitException const& e) {
                EXPECT_STREQ(e.what(), "arvoltInitParamsFactoryFromString: iniPathSize must not be 0!");
                throw;
            }
        },
        ArvoltInitException);
}

TEST_F(BootstrapIni, SectionNames)
{
    // The section name Arvolt is accepted when there is no Veltrio section.
    EXPECT_EQ(read(iniSection("Arvolt", "")).clientId, clientId);

    // With both, only Veltrio is read.
    ArvoltInitParams const both = read(iniSection("Arvolt", "ClientName=from arvolt\n") +
                                       iniSection("Veltrio", "ClientName=from veltrio\n"));
    // Arvolt comes first in the file, so the choice depends on the name and not on the position.
    EXPECT_EQ(both.clientName, "from veltrio");

    // With neither section present, the message names Arvolt, the name that is used when Veltrio
    // is missing.
    std::string const expected = "Value at position 'Root/Arvolt' broke rule 'Is mandatory'.";
    EXPECT_EQ(failure(iniSection("Other", "")), expected);
    // The failure is both logged and thrown with the same text. The single entry also shows that
    // the two successful reads above logged no warning.
    EXPECT_EQ(rootLog.channel().texts(Poco::Message::PRIO_WARNING), std::vector<std::string>{expected});
}

TEST_F(BootstrapIni, MissingClientIdIsReportedInsideTheSection)
{
    // The failure travels outwards: the key's message is logged first, then the section's message
    // with the first one as its reason. The exception carries just the outer text.
    std::string const inner = "Value at position 'Root/Veltrio/ClientId' broke rule 'Is mandatory'.";
    std::string const outer = "Value at position 'Root/Veltrio' broke rule 'Is mandatory'. Reason: " + inner;
    EXPECT_EQ(failure("[Veltrio]\nBundleDirectory=/b\nCodeCacheDirectory=/c\n"), outer);
    EXPECT_EQ(rootLog.channel().texts(Poco::Message::PRIO_WARNING), (std::vector<std::string>{inner, outer}));
}

TEST_F(BootstrapIni, BundleSystemFailuresComeFromTheirReader)
{
    std::string const inner =
        "Value at position 'Root/Veltrio/CodeCacheDirectory' broke rule 'Is mandatory'.";
    // The section's position appears twice in the full text, because this failure is wrapped one
    // more time than a missing ClientId.
    std::string const osp = "Value at position 'Root/Veltrio' broke rule 'Is mandatory'. Reason: " + inner;
    EXPECT_EQ(failure("[Veltrio]\nClientId=" + clientId + "\nBundleDirectory=/b\n"),
              "Value at position 'Root/Veltrio' broke rule 'Is mandatory'. Reason: " + osp);
    // The key is present but holds nothing except blanks and separators, so no directory is left.
    // This gives a text of its own, without a position or a "Reason:" chain.
    EXPECT_EQ(failure("[Veltrio]\nClientId=" + clientId + "\nBundleDirectory= ; ;\nCodeCacheDirectory=/c\n"),
              "OSPInfo::DeserializePrivate BundleDirectory must not be empty.");
}

TEST_F(BootstrapIni, LogLevelOutsideOneToEightIsOne)
{
    // 0 and 9 lie just outside the range, 8 and 1 are its ends. Blanks around 4 are ignored, while
    // text, an empty value and a missing key give 1.
    std::pair<std::string, int> const cases[] = {
        {"LogLevel=0\n", 1}, {"LogLevel=9\n", 1},   {"LogLevel=high\n", 1}, {"LogLevel=\n", 1}, {"", 1},
        {"LogLevel=8\n", 8}, {"LogLevel= 4 \n", 4}, {"LogLevel=1\n", 1}};
    for (auto const& [line, level] : cases) {
        EXPECT_EQ(read(iniSection("Veltrio", line)).logLevel, level) << line;
    }
    // A bad level is replaced without a warning, unlike a bad LogType.
    EXPECT_TRUE(rootLog.channel().messages().empty());
}

TEST_F(BootstrapIni, LogTypeTextsAndTheirWarnings)
{
    // The bits are Null 1, File 2, Console 4 and Remote 8, so Console|File|Remote gives 4 + 2 + 8
    // = 14. A repeated Console adds nothing, and a leading Null gives 1 whatever follows.
    std::pair<std::string, unsigned> const cases[] = {
        {"Null|Console", 1}, {"Console|File|Remote", 14}, {"Console|Console", 4},
        {"Null|Null", 0},    {"Remote|Null", 0},          {"console", 0},
    };
    for (auto const& [text, bits] : cases) {
        EXPECT_EQ(static_cast<unsigned>(read(iniSection("Veltrio", "LogType=" + text + "\n")).logType), bits)
            << text;
    }
    // The three warnings belong to the cases that give 0: Null|Null, Remote|Null and the
    // lower-case console.
    EXPECT_EQ(rootLog.channel().texts(Poco::Message::PRIO_WARNING).size(), 3u);
}

TEST_F(BootstrapIni, LogRotation)
{
    std::string const refused =
        "Error. Log rotation failed. Reason: rotation parameter does not match the regular expression.";
    // Accepted are "never" or a number without a leading zero, optionally followed by one blank
    // and an upper-case K or M.
    for (std::string const value : {"never", "1", "10 K", "250 M"}) {
        ArvoltInitParams const params = read(iniSection("Veltrio", "LogRotation=" + value + "\n"));
        // Must hold before index 1 is used: the default path is entry 0, and the rotation follows
        // it.
        ASSERT_EQ(params.logProperties.size(), 2u) << value;
        EXPECT_EQ(params.logProperties[1], std::make_pair(std::string("rotation"), value));
    }
    // An empty value counts as given and is refused, whereas a missing key is silently left out.
    // "10K" lacks the blank, "10  K" has two, and "01" starts with zero.
    for (std::string const value : {"0", "10K", "10 k", "01", "", "10  K", "Never", "-5"}) {
        EXPECT_EQ(failure(iniSection("Veltrio", "LogRotation=" + value + "\n")), refused) << value;
    }
}

TEST_F(BootstrapIni, LogFileFlushAcceptsOnlyLowerCaseTrueAndFalse)
{
    for (std::string const value : {"true", "false"}) {
        // The flush property is put last, so back() finds it whichever other properties are
        // present.
        EXPECT_EQ(read(iniSection("Veltrio", "LogFileFlush=" + value + "\n")).logProperties.back(),
                  std::make_pair(std::string("flush"), value));
    }
    for (std::string const value : {"True", "FALSE", "1", "yes", ""}) {
        EXPECT_EQ(failure(iniSection("Veltrio", "LogFileFlush=" + value + "\n")),
                  "Error: flush parameter should be 'true' or 'false'")
            << value;
    }
}

TEST_F(BootstrapIni, PropertiesKeepTheirOrderWhateverTheKeyOrder)
{
    // The keys stand in the reverse of the expected order, so a reader that copied the file's
    // order would fail here.
    ArvoltInitParams const params = read(iniSection(
        "Veltrio",
        "LogFileFlush=true\nLogSecondaryPath=/b.log\nLogRotation=never\nLogFile=/a.log\nLogType=File\n"));
    arvolt::LogProperties const expected{
        {"path", "/a.log"}, {"rotation", "never"}, {"secondaryPath", "/b.log"}, {"flush", "true"}};
    EXPECT_EQ(params.logProperties, expected);
}

// Reads from memory and needs no directory, so its helpers are static and keep nothing between
// calls.
class BootstrapXml : public ::testing::Test
{
protected:
    static ArvoltInitParams read(std::string const& xml)
    {
        return arvoltInitParamsFactoryFromString(xml.data(), static_cast<unsigned>(xml.size()));
    }

    static std::string failure(std::string const& xml)
    {
        try {
            read(xml);
        } catch (ArvoltInitException const& e) {
            return e.what();
        }
        return {};
    }

    arvolt::testsupport::ScopedCapture rootLog{Poco::Logger::root()};
};

TEST_F(BootstrapXml, ReadsTheBootstrapElementUnreplaced)
{
    // "{NAME}" must come back unchanged, which shows that placeholders are not replaced at this
    // stage. The StreamRepository element next to Bootstrap does not disturb the read.
    std::string const xml = "<GlobalConfig><Bootstrap>"
                            "<ClientName>{NAME}</ClientName><ClientId>" +
                            clientId +
                            "</ClientId>"
                            "<BundleDirectory>/b</BundleDirectory><CodeCacheDirectory>/c</CodeCacheDirectory>"
                            "<LogType>Remote|Console</LogType><LogLevel>7</LogLevel>"
                            "</Bootstrap><StreamRepository/></GlobalConfig>";
    ArvoltInitParams const params = read(xml);
    EXPECT_EQ(params.clientName, "{NAME}");
    EXPECT_EQ(params.clientId, clientId);
    EXPECT_EQ(params.ospInfo.BundleDirectory, std::vector<std::string>{"/b"});
    EXPECT_EQ(params.logType, LogType::Remote | LogType::Console);
    EXPECT_EQ(params.logLevel, 7);
}

TEST_F(BootstrapXml, Failures)
{
    // Positions start with the document's own root element here, while ini positions start with
    // "Root".
    EXPECT_EQ(failure("<GlobalConfig><StreamRepository/></GlobalConfig>"),
              "Value at position 'GlobalConfig/Bootstrap' broke rule 'Is mandatory'.");
    EXPECT_EQ(
        failure("<GlobalConfig><Bootstrap><ClientId>" + clientId +
                "</ClientId><BundleDirectory>/b</BundleDirectory><CodeCacheDirectory>/c</CodeCacheDirectory>"
                "<LogRotation>5k</LogRotation></Bootstrap></GlobalConfig>"),
        "Error. Log rotation failed. Reason: rotation parameter does not match the regular expression.");
    // Only this part of the message is fixed. If nothing were thrown, the text would be empty and
    // the search would fail the check.
    std::string const malformed = failure("<GlobalConfig><Bootstrap>");
    EXPECT_NE(malformed.find("Could not parse"), std::string::npos) << malformed;
}

TEST_F(BootstrapXml, PointerAndSizeChecks)
{
    // Both returns must have the same type for the lambda's result to be deduced, hence the
    // explicit std::string around what(). A call that throws nothing gives "", which matches
    // neither expected text.
    auto message = [](std::function<void()> call) {
        try {
            call();
        } catch (ArvoltInitException const& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([] { arvoltInitParamsFactoryFromString(nullptr, 10); }),
              "arvoltInitParamsFactoryFromString: xml pointer must not be null!");
    EXPECT_EQ(message([] { arvoltInitParamsFactoryFromString("<a/>", 0); }),
              "arvoltInitParamsFactoryFromString: xmlSize must not be 0!");
}

} // namespace
