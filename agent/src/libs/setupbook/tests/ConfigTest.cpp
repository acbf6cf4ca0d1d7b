/*
 * Tests the document half of the C API: status texts, the last error kept per thread, and parsing,
 * saving and loading a configuration. The null and parse tests call the C functions with a handle
 * of their own, while the file tests take a loaded one from the shared fixture and add a temporary
 * directory. They lean on two rules: a failing call leaves the caller's handle as it was, and its
 * text has to be read before a later failure in the same thread replaces it.
 */
#include "ConfigFixture.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The save test needs the declaration, which must be gone from the output, and the parse test
// passes this valid text with too short a length.
std::string const document = "<?xml version=\"1.0\"?><GlobalConfig><A x=\"1\"/></GlobalConfig>";

struct StatusText
{
    int status;
    // The size told to the call; it never exceeds the 64 bytes the test really has.
    unsigned size;
    int result;
    char const* text; // written into the buffer, or NULL when it stays untouched
};

// Without it the test framework prints the struct's bytes, padding included.
void PrintTo(StatusText const& row, std::ostream* out)
{
    *out << "status " << row.status << " size " << row.size;
}

class StatusTextTest : public ::testing::TestWithParam<StatusText>
{
};

// Result and buffer are checked together: a success leaves the whole text with its terminator, a
// failure leaves the filler in the first byte.
TEST_P(StatusTextTest, CopiesTheTextOnlyWhenItFits)
{
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(avc_strerror(GetParam().status, buffer, GetParam().size), GetParam().result);
    if (GetParam().text) {
        EXPECT_STREQ(buffer, GetParam().text);
    } else {
        EXPECT_EQ(buffer[0], 'x');
    }
}

// The terminating zero counts: "Success" has 7 characters, so size 8 fits and size 7 is too short,
// and "Out of memory" with 13 characters fails at size 13. The last five rows have no text to
// give, so they yield AVC_INVALID_PARAM even with room to spare.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusTextTest,
    ::testing::Values(StatusText{AVC_SUCCESS, 8, AVC_SUCCESS, "Success"},
                      StatusText{AVC_SUCCESS, 7, AVC_BUFFER_TOO_SHORT, nullptr},
                      StatusText{AVC_UNKNOWN_ERROR, 64, AVC_SUCCESS, "Unknown error"},
                      StatusText{AVC_CONFIG_MALFORMED, 64, AVC_SUCCESS, "Config malformed"},
                      StatusText{AVC_INVALID_PARAM, 64, AVC_SUCCESS, "Invalid param"},
                      StatusText{AVC_NOT_IMPLEMENTED, 64, AVC_SUCCESS, "Not implemented"},
                      StatusText{AVC_BUFFER_TOO_SHORT, 64, AVC_SUCCESS, "Buffer too short"},
                      StatusText{AVC_OUT_OF_MEMORY, 64, AVC_SUCCESS, "Out of memory"},
                      StatusText{AVC_OUT_OF_MEMORY, 13, AVC_BUFFER_TOO_SHORT, nullptr},
                      StatusText{AVC_FILE_NOT_FOUND, 64, AVC_INVALID_PARAM, nullptr},
                      StatusText{AVC_IO_FAILURE, 64, AVC_INVALID_PARAM, nullptr},
                      StatusText{AVC_OPTION_NOT_SET, 64, AVC_INVALID_PARAM, nullptr},
                      StatusText{AVC_NOT_FOUND, 64, AVC_INVALID_PARAM, nullptr},
                      StatusText{1, 64, AVC_INVALID_PARAM, nullptr}));

TEST(StatusTextTest, NullBufferIsInvalidAndTheLastErrorStays)
{
    AvcConfig* config = nullptr;
    // A known failure comes first, so that there is a text which the avc_strerror calls, failing
    // or not, could disturb.
    ASSERT_EQ(avc_config_load_from_file(&config, nullptr), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_strerror(AVC_SUCCESS, nullptr, 64), AVC_INVALID_PARAM);
    char buffer[64];
    EXPECT_EQ(avc_strerror(AVC_CONFIG_MALFORMED, buffer, sizeof buffer), AVC_SUCCESS);
    EXPECT_STREQ(avc_last_error_str(), "Filename cannot be NULL");
}

// The main thread fails before the other one starts, so an error text shared between threads would
// show up as the new thread's first reading.
TEST(LastErrorTest, EachThreadKeepsItsOwnText)
{
    AvcConfig* config = nullptr;
    ASSERT_EQ(avc_config_create_from_string(&config, nullptr, 0), AVC_INVALID_PARAM);
    std::string fresh = "unset";
    std::string own;
    std::thread other([&] {
        char const* text = avc_last_error_str();
        fresh = text ? text : "(null)";
        avc_config_create_from_string(nullptr, "x", 1);
        own = avc_last_error_str();
    });
    // The lambda writes fresh and own by reference, so both may be read only after the join. They
    // are copies because a thread's text ends with its thread.
    other.join();
    EXPECT_EQ(fresh, "(null)");
    EXPECT_EQ(own, "AvcConfig must be an initialized placeholder");
    EXPECT_STREQ(avc_last_error_str(), "Configuration content cannot be NULL");
}

TEST(LastErrorTest, ManyThreadsFailWithoutLeakingTheirTexts)
{
    // Run under the leak checker: each thread's text is released when the thread ends.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            // Repeated failures replace the text nine times per thread, so a replaced text that is
            // not released would show as well as the final one.
            for (int n = 0; n < 10; ++n)
                avc_config_save_to_string(nullptr, nullptr);
            EXPECT_STREQ(avc_last_error_str(), "AvcConfig must be initialized");
        });
    for (auto& thread : threads)
        thread.join();
}

struct NullCheck
{
    char const* name;
    std::function<int()> call;
    char const* text;
};

// Where several arguments are NULL, the text tells which one was checked first. The save calls
// look at the configuration before the output, although avc_config_save_to_string takes the output
// first. Neighbouring rows expect different texts, so one left over from the row before cannot
// pass.
TEST(DocumentNullChecks, FirstNullArgumentDecidesTheText)
{
    AvcConfig* config = nullptr;
    ASSERT_EQ(avc_config_create_from_string(&config, document.data(), document.size()), AVC_SUCCESS);
    char* output = reinterpret_cast<char*>(0x1);
    std::vector<NullCheck> checks{
        {"load config", [] { return avc_config_load_from_file(nullptr, nullptr); },
         "AvcConfig must be an initialized placeholder"},
        {"load filename", [&] { return avc_config_load_from_file(&config, nullptr); },
         "Filename cannot be NULL"},
        {"create config", [] { return avc_config_create_from_string(nullptr, nullptr, 0); },
         "AvcConfig must be an initialized placeholder"},
        {"create content", [&] { return avc_config_create_from_string(&config, nullptr, 3); },
         "Configuration content cannot be NULL"},
        {"save string config", [] { return avc_config_save_to_string(nullptr, nullptr); },
         "AvcConfig must be initialized"},
        {"save string output", [&] { return avc_config_save_to_string(nullptr, config); },
         "Output must be an initialized placeholder"},
        {"save file config", [] { return avc_config_save_to_file(nullptr, nullptr); },
         "AvcConfig must be initialized"},
        {"save file name", [&] { return avc_config_save_to_file(config, nullptr); },
         "Filename must be initialized"},
    };
    // The load and create rows pass &config while it holds a live document. A failure must not
    // overwrite it, or the document could no longer be destroyed below.
    AvcConfig* const loaded = config;
    for (auto const& check : checks) {
        EXPECT_EQ(check.call(), AVC_INVALID_PARAM) << check.name;
        EXPECT_STREQ(avc_last_error_str(), check.text) << check.name;
    }
    EXPECT_EQ(config, loaded);
    EXPECT_EQ(output, reinterpret_cast<char*>(0x1));
    avc_config_destroy(config);
    avc_config_destroy(nullptr);
}

struct BadDocument
{
    char const* name;
    std::string content;
    // Given to the call as the content's length; it may be less than content.size(), and the text
    // beyond it must not count.
    unsigned length;
};

TEST(DocumentParseTest, BadTextsAreMalformedAndCreateNothing)
{
    // The first text is exactly 32 characters long. Taking 5 off the valid document drops "nfig>"
    // and leaves the closing root tag unfinished.
    std::vector<BadDocument> cases{
        {"unbalanced tags", "<GlobalConfig><A></GlobalConfig>", 32},
        {"cut short", document, static_cast<unsigned>(document.size() - 5)},
        {"zero length", document, 0},
        {"not xml", "hello", 5},
    };
    for (auto const& c : cases) {
        // A non-null marker reveals both a stored handle and a reset to NULL. It points to no
        // object, so it must not be destroyed.
        AvcConfig* config = reinterpret_cast<AvcConfig*>(0x1);
        EXPECT_EQ(avc_config_create_from_string(&config, c.content.data(), c.length), AVC_CONFIG_MALFORMED)
            << c.name;
        EXPECT_EQ(config, reinterpret_cast<AvcConfig*>(0x1)) << c.name;
        ASSERT_NE(avc_last_error_str(), nullptr);
    }
}

class DocumentFileTest : public ConfigFixture
{
protected:
    void SetUp() override
    {
        // tempName only makes up a path, so the directory has to be created before a test can
        // write into it.
        directory_.createDirectories();
        load(document);
    }
    void TearDown() override
    {
        // This override replaces the fixture's TearDown, so the configuration would leak without
        // the explicit call.
        ConfigFixture::TearDown();
        directory_.remove(true);
    }
    std::string path(std::string const& name) const { return Poco::Path(directory_.path(), name).toString(); }

    Poco::File directory_{Poco::TemporaryFile::tempName()};
};

TEST_F(DocumentFileTest, SavedTextIsPrettyPrintedWithoutDeclaration)
{
    char* output = nullptr;
    ASSERT_EQ(avc_config_save_to_string(&output, config_), AVC_SUCCESS);
    std::string text = take(output);
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    EXPECT_NE(text.find("<GlobalConfig>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<A x=\"1\"/>"), std::string::npos) << text;
}

// Comparing two saved texts, not one with a fixed string, keeps the test independent of the
// indentation used.
TEST_F(DocumentFileTest, SaveAndLoadAgainGiveTheSameText)
{
    ASSERT_EQ(avc_config_save_to_file(config_, path("global.xml").c_str()), AVC_SUCCESS) << lastError();
    AvcConfig* again = nullptr;
    ASSERT_EQ(avc_config_load_from_file(&again, path("global.xml").c_str()), AVC_SUCCESS) << lastError();
    char* first = nullptr;
    char* second = nullptr;
    ASSERT_EQ(avc_config_save_to_string(&first, config_), AVC_SUCCESS);
    ASSERT_EQ(avc_config_save_to_string(&second, again), AVC_SUCCESS);
    EXPECT_EQ(take(first), take(second));
    avc_config_destroy(again);
}

// The old file gets mode 0644 first, so finding 0600 afterwards shows that saving sets the mode
// and does not take over the old one.
TEST_F(DocumentFileTest, SavedFileIsPrivateAndReplacesTheOldOneWithoutLeftovers)
{
    std::string target = path("global.xml");
    {
        std::ofstream old(target);
        old << "old content that is much longer than the new document, so truncation shows";
    }
    ::chmod(target.c_str(), 0644);
    ASSERT_EQ(avc_config_save_to_file(config_, target.c_str()), AVC_SUCCESS) << lastError();
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(target);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str().find("old content"), std::string::npos);
    std::vector<std::string> names;
    directory_.list(names);
    EXPECT_EQ(names, std::vector<std::string>{"global.xml"});
}

TEST_F(DocumentFileTest, SaveFailuresAreInputOutputFailures)
{
    EXPECT_EQ(avc_config_save_to_file(config_, path("missing/global.xml").c_str()), AVC_IO_FAILURE);
    EXPECT_NE(avc_last_error_str(), nullptr);
    Poco::File(path("taken")).createDirectories();
    // A directory in the way of the rename.
    Poco::File(path("taken/inner")).createDirectories();
    EXPECT_EQ(avc_config_save_to_file(config_, path("taken").c_str()), AVC_IO_FAILURE);
    // The list holds direct entries only, so "taken/inner" does not appear. Anything besides
    // "taken" would be a leftover of one of the two failed saves.
    std::vector<std::string> names;
    directory_.list(names);
    EXPECT_EQ(names, std::vector<std::string>{"taken"});
}

TEST_F(DocumentFileTest, LoadFailuresMapToTheirStatuses)
{
    AvcConfig* config = nullptr;
    EXPECT_EQ(avc_config_load_from_file(&config, path("absent.xml").c_str()), AVC_FILE_NOT_FOUND);
    EXPECT_NE(lastError().find("File not found"), std::string::npos) << lastError();
    {
        // The inner scope closes the stream, so the text is written out before the load reads the
        // file.
        std::ofstream bad(path("bad.xml"));
        bad << "<GlobalConfig><A></GlobalConfig>";
    }
    EXPECT_EQ(avc_config_load_from_file(&config, path("bad.xml").c_str()), AVC_CONFIG_MALFORMED);
    EXPECT_EQ(config, nullptr);
}

} // namespace
