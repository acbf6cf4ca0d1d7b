/*
 * Checks typed reads and writes of XML nodes through `Serializer<NodeRef>`. In a read, the node's
 * text goes through a conversion for the requested type, the rule judges the outcome, and the
 * handler decides what a broken rule becomes: a substitute value, a default or an exception. The
 * `TypedReadWrite` tests share a parsed document and a capturing log channel, so they can check
 * results and logging together. The two `Mode` specialisations plug a local type into the same
 * path and must be declared before code that reads or writes a `Mode`. The `Conversions` tests
 * build their own small archives and concentrate on the texts themselves.
 */
#include <arvolt/serialization/Serializer.h>
#include <arvolt/serialization/XmlArchive.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

using namespace arvolt::core::serialization;
using arvolt::utils::Version;

namespace {

// A component's own type, read and written through the extension point.
enum class Mode { None, Fast, Safe, Unknown };

// Lets a test prove that the `Mode` writer was not entered at all, which the resulting tree alone
// could not show. The counter outlives each test, so set it to zero before the writes to be
// counted.
int modeWrites = 0;

} // namespace

namespace arvolt {
namespace core {
namespace serialization {

// Reports an unknown text by status, without throwing, and still returns a value.
template <>
Mode Serializer<NodeRef>::DeserializePrivate<Mode>(NodeRef node, SerializationResult& result) const
{
    // The comparison is exact in case: "fast" is accepted, "Fast" would end up as `Unknown`.
    std::string const text = node.GetValue();
    if (text == "fast") {
        return Mode::Fast;
    }
    if (text == "safe") {
        return Mode::Safe;
    }
    // The status is what breaks a mandatory rule. An optional read ignores it and passes on the
    // returned value, so `Unknown` can reach the caller.
    result.status = SerializationResult::Invalid;
    return Mode::Unknown;
}

// Writes a record: one child node per field.
template <>
void Serializer<NodeRef>::SerializePrivate<Mode>(NodeRef node, Mode const& value,
                                                 SerializationResult& result) const
{
    // Counted ahead of the refusal, so a refused value counts as a call too.
    ++modeWrites;
    // Refusing before the first `AddNode` keeps the target free of half-written records; a test
    // relies on the refused node having no children.
    if (value == Mode::Unknown) {
        result.status = SerializationResult::Invalid;
        return;
    }
    // An attribute and a child element are both found by name through the same index operator, so
    // the tests read them back alike.
    node.AddNode("Name", NodeFlag::Attribute).SetValue(value == Mode::Fast ? "fast" : "safe");
    node.AddNode("Level", NodeFlag::Element).SetValue(value == Mode::Fast ? "1" : "2");
}

} // namespace serialization
} // namespace core
} // namespace arvolt

namespace {

// Keeps a copy of each message in order of arrival, so that text and priority can be checked after
// the logging call has returned.
class CapturingChannel : public Poco::Channel
{
public:
    void log(Poco::Message const& message) override { messages.push_back(message); }
    // Grows until a test clears it; the table tests do so before each case, or their count of one
    // would fail.
    std::vector<Poco::Message> messages;
};

// GoogleTest builds a new fixture for each test, so document and channel start fresh. The logger
// does not: Poco keeps it by name for the whole process, which is why the constructor sets its
// channel and level each time.
class TypedReadWrite : public ::testing::Test
{
protected:
    TypedReadWrite() : channel(new CapturingChannel), logger(Poco::Logger::get("TypedReadWrite"))
    {
        // The logger takes its own reference, so the channel stays valid even after the fixture is
        // destroyed, until another channel replaces it.
        logger.setChannel(channel);
        // Poco admits a message when it is at least as severe as the level, so warnings pass here.
        // It also undoes the stricter level that one of the tests leaves behind.
        logger.setLevel(Poco::Message::PRIO_INFORMATION);
        // Holds good values beside texts that fail for their type, such as "4x2" for int or "-3"
        // for unsigned. No element may be called `Missing`, because the tests use that name for an
        // absent node.
        std::istringstream in(R"(<Root><Count>42</Count><Bad>4x2</Bad><Name>dev</Name><Empty/>
                                 <Version>2.7.1</Version><Ratio>0.5</Ratio>
                                 <Flag>true</Flag><Maybe>perhaps</Maybe><Port>8883</Port><Minus>-3</Minus>
                                 <Dir>var/lib/agent</Dir><Mode>safe</Mode><OddMode>turbo</OddMode></Root>)");
        // The stream is local to the constructor, so the archive must not need it once it has been
        // built.
        archive = std::make_unique<XmlArchive>(in);
    }

    // An absent name still gives a usable reference that knows its position, which is how messages
    // can name 'Root/Missing'.
    NodeRef node(std::string const& name) const { return (*archive)[name]; }

    Poco::AutoPtr<CapturingChannel> channel;
    Poco::Logger& logger;
    std::unique_ptr<XmlArchive> archive;
    Serializer<NodeRef> const serializer{};
};

} // namespace

TEST_F(TypedReadWrite, OptionalRuleUnderEachHandler)
{
    // Missing and optional: the default, nothing thrown or logged, whatever the handler.
    EXPECT_EQ(serializer.Deserialize<int>(node("Missing"), Optional(), Throw(true, logger)), 0);
    // The 7 would come back if the handler were consulted; 0 shows that the rule was not broken
    // and the int default was used.
    EXPECT_EQ(serializer.Deserialize<int>(node("Missing"), Optional(), StandardValueErrorHandler<int>(7)), 0);
    EXPECT_EQ(serializer.Deserialize<int>(node("Count"), Optional(), Throw(true, logger)), 42);
    // Present but bad and optional: the read's default stands.
    EXPECT_EQ(serializer.Deserialize<int>(node("Bad"), Optional(), Throw(true, logger)), 0);
    // The one-argument form acts like an optional read: the unreadable text gives 0 and no
    // exception.
    EXPECT_EQ(serializer.Deserialize<int>(node("Bad")), 0);
    EXPECT_TRUE(channel->messages.empty());
}

TEST_F(TypedReadWrite, MandatoryRuleUnderEachHandler)
{
    EXPECT_EQ(serializer.Deserialize<int>(node("Missing"), Mandatory(), StandardValueErrorHandler<int>(7)),
              7);
    // Text that cannot be converted breaks the mandatory rule just as an absent node does, so both
    // give the handler's 7.
    EXPECT_EQ(serializer.Deserialize<int>(node("Bad"), Mandatory(), StandardValueErrorHandler<int>(7)), 7);
    // Neither this handler nor `Ignore` carries a substitute, so the broken rule gives the int
    // default.
    EXPECT_EQ(serializer.Deserialize<int>(node("Missing"), Mandatory(), StandardErrorHandler()), 0);
    EXPECT_EQ(serializer.Deserialize<int>(node("Missing"), Mandatory(), Ignore()), 0);
    EXPECT_EQ(serializer.Deserialize<int>(node("Count"), Mandatory(), Throw(true, logger)), 42);
    EXPECT_TRUE(channel->messages.empty());
}

TEST_F(TypedReadWrite, ThrowingHandlerTextsAndWarning)
{
    struct Case
    {
        std::string node;
        std::string expected;
    };
    // The reason is appended only when the conversion supplied one: an absent node has none, while
    // "4x2" reached the int conversion and failed there.
    Case const cases[] = {
        {"Missing", "Value at position 'Root/Missing' broke rule 'Is mandatory'."},
        {"Bad",
         "Value at position 'Root/Bad' broke rule 'Is mandatory'. Reason: Cannot convert '4x2' to int"},
    };
    for (auto const& c : cases) {
        channel->messages.clear();
        try {
            serializer.Deserialize<int>(node(c.node), Mandatory(), Throw(true, logger));
            // Reached only when the read returned normally. The failure is not fatal, so the log
            // checks below still run.
            ADD_FAILURE() << "no exception for " << c.node;
        } catch (SerializationException const& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
        // Fatal on purpose: the next lines index the first message, which must exist.
        ASSERT_EQ(channel->messages.size(), 1u) << c.node;
        EXPECT_EQ(channel->messages[0].getPriority(), Poco::Message::PRIO_WARNING);
        EXPECT_EQ(channel->messages[0].getText(), c.expected);
    }
}

// Each row wraps its read in a closure that yields text, so reads of different types, and reads
// that throw, fit one table and one comparison.
TEST_F(TypedReadWrite, EachValueTypeUnderEachRuleAndHandler)
{
    // A read as text: the value, or "throws: " and the message.
    using Read = std::function<std::string()>;
    // The branch is chosen at compile time because a scoped enum such as `Mode` has no stream
    // output; an ordinary `if` would have to compile all branches for each type.
    auto const text = [](auto const& value) {
        std::ostringstream out;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Mode>) {
            // The expected texts depend on the order of the enumerators: `None` 0, `Fast` 1,
            // `Safe` 2, `Unknown` 3. Inserting one in between shifts them.
            out << "mode " << static_cast<int>(value);
        } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Poco::Path>) {
            // The quotes make an empty path visible as "path ''".
            out << "path '" << value.toString() << "'";
        } else {
            out << std::boolalpha << value;
        }
        return out.str();
    };
    auto const reading = [&](auto read) -> Read {
        // Captures by copy because `read` is a parameter that is gone once the closure is
        // returned. The reads themselves hold references to locals of this test, so the table must
        // not outlive it.
        return [=]() -> std::string {
            try {
                return text(read());
            } catch (SerializationException const& e) {
                // The prefix also tells the loop below which rows must have logged a warning.
                return std::string("throws: ") + e.what();
            }
        };
    };
    auto const& s = serializer;
    auto const thrower = Throw(true, logger);
    struct Case
    {
        char const* what;
        Read read;
        std::string expected;
    };
    Case const cases[] = {
        // bool with a value handler: a broken rule yields the handler's value.
        {"bool present", reading([&] {
             // The handler holds the opposite of the document's value, so "true" can only have
             // come from the node.
             return s.Deserialize<bool>(node("Flag"), Mandatory(), StandardValueErrorHandler<bool>(false));
         }),
         "true"},
        {"bool missing optional", reading([&] {
             return s.Deserialize<bool>(node("Missing"), Optional(), StandardValueErrorHandler<bool>(true));
         }),
         "false"},
        {"bool missing mandatory", reading([&] {
             return s.Deserialize<bool>(node("Missing"), Mandatory(), StandardValueErrorHandler<bool>(true));
         }),
         "true"},
        {"bool bad optional", reading([&] {
             // "perhaps" is no boolean, yet the optional rule holds: the default false is
             // returned, not the handler's true.
             return s.Deserialize<bool>(node("Maybe"), Optional(), StandardValueErrorHandler<bool>(true));
         }),
         "false"},
        {"bool bad mandatory", reading([&] {
             return s.Deserialize<bool>(node("Maybe"), Mandatory(), StandardValueErrorHandler<bool>(true));
         }),
         "true"},
        // unsigned int and int with a value handler.
        {"unsigned present", reading([&] {
             return s.Deserialize<unsigned int>(node("Port"), Mandatory(),
                                                StandardValueErrorHandler<unsigned int>(1883));
         }),
         "8883"},
        {"unsigned missing mandatory", reading([&] {
             // 65536 needs more than 16 bits; it would turn into 0 if the handler's value passed
             // through a 16-bit type on the way.
             return s.Deserialize<unsigned int>(node("Missing"), Mandatory(),
                                                StandardValueErrorHandler<unsigned int>(65536));
         }),
         "65536"},
        {"unsigned negative mandatory", reading([&] {
             // A negative text must be refused, not wrapped: with a 32-bit unsigned, -3 would
             // otherwise read as 4294967293. The same node is a valid int further down.
             return s.Deserialize<unsigned int>(node("Minus"), Mandatory(),
                                                StandardValueErrorHandler<unsigned int>(1883));
         }),
         "1883"},
        {"unsigned missing optional", reading([&] {
             return s.Deserialize<unsigned int>(node("Missing"), Optional(),
                                                StandardValueErrorHandler<unsigned int>(65536));
         }),
         "0"},
        {"int present", reading([&] {
             return s.Deserialize<int>(node("Minus"), Mandatory(), StandardValueErrorHandler<int>(5));
         }),
         "-3"},
        {"int bad optional", reading([&] {
             return s.Deserialize<int>(node("Bad"), Optional(), StandardValueErrorHandler<int>(5));
         }),
         "0"},
        // std::string under each of its three handlers.
        {"string value handler present", reading([&] {
             return s.Deserialize<std::string>(node("Name"), Mandatory(),
                                               StandardValueErrorHandler<std::string>("fallback"));
         }),
         "dev"},
        {"string value handler missing", reading([&] {
             return s.Deserialize<std::string>(node("Missing"), Mandatory(),
                                               StandardValueErrorHandler<std::string>("fallback"));
         }),
         "fallback"},
        {"string value handler optional", reading([&] {
             return s.Deserialize<std::string>(node("Missing"), Optional(),
                                               StandardValueErrorHandler<std::string>("fallback"));
         }),
         ""},
        {"string one-argument form", reading([&] { return s.Deserialize<std::string>(node("Missing")); }),
         ""},
        {"string standard handler mandatory", reading([&] {
             // With no substitute to offer, the broken mandatory rule gives an empty string, the
             // same text an optional read gives.
             return s.Deserialize<std::string>(node("Missing"), Mandatory(), StandardErrorHandler());
         }),
         ""},
        {"string throwing present",
         reading([&] { return s.Deserialize<std::string>(node("Name"), Mandatory(), thrower); }), "dev"},
        {"string throwing missing",
         reading([&] { return s.Deserialize<std::string>(node("Missing"), Mandatory(), thrower); }),
         "throws: Value at position 'Root/Missing' broke rule 'Is mandatory'."},
        {"int throwing bad", reading([&] { return s.Deserialize<int>(node("Bad"), Mandatory(), thrower); }),
         "throws: Value at position 'Root/Bad' broke rule 'Is mandatory'. Reason: Cannot convert '4x2' to "
         "int"},
        // Poco::Path with the standard handler, also through the two-argument form.
        {"path present",
         reading([&] { return s.Deserialize<Poco::Path>(node("Dir"), Mandatory(), StandardErrorHandler()); }),
         "path 'var/lib/agent'"},
        {"path missing two-argument form",
         reading([&] { return s.Deserialize<Poco::Path>(node("Missing"), Mandatory()); }), "path ''"},
        // The component's own conversion reports failure by status and never throws.
        {"mode present", reading([&] {
             return s.Deserialize<Mode>(node("Mode"), Mandatory(),
                                        StandardValueErrorHandler<Mode>(Mode::Fast));
         }),
         "mode 2"},
        {"mode unknown optional", reading([&] {
             // The result is the `Unknown` that the conversion returned along with its failure
             // status, not a default-made `Mode`, which would show as "mode 0".
             return s.Deserialize<Mode>(node("OddMode"), Optional(),
                                        StandardValueErrorHandler<Mode>(Mode::Fast));
         }),
         "mode 3"},
        {"mode unknown mandatory", reading([&] {
             // Same node and handler as the row before; only the rule differs, and now the failure
             // status brings in the handler's `Fast`, shown as 1.
             return s.Deserialize<Mode>(node("OddMode"), Mandatory(),
                                        StandardValueErrorHandler<Mode>(Mode::Fast));
         }),
         "mode 1"},
        {"mode missing mandatory", reading([&] {
             return s.Deserialize<Mode>(node("Missing"), Mandatory(),
                                        StandardValueErrorHandler<Mode>(Mode::Safe));
         }),
         "mode 2"},
        {"mode unknown throwing",
         reading([&] { return s.Deserialize<Mode>(node("OddMode"), Mandatory(), thrower); }),
         "throws: Value at position 'Root/OddMode' broke rule 'Is mandatory'."},
    };
    for (auto const& c : cases) {
        channel->messages.clear();
        EXPECT_EQ(c.read(), c.expected) << c.what;
        std::string const thrown = "throws: ";
        // Compares the first eight characters. Shorter expected texts, including the empty one,
        // are handled because `compare` clamps the length.
        if (c.expected.compare(0, thrown.size(), thrown) == 0) {
            // The thrown text is logged once, at warning.
            ASSERT_EQ(channel->messages.size(), 1u) << c.what;
            EXPECT_EQ(channel->messages[0].getPriority(), Poco::Message::PRIO_WARNING) << c.what;
            EXPECT_EQ(channel->messages[0].getText(), c.expected.substr(thrown.size())) << c.what;
        } else {
            EXPECT_TRUE(channel->messages.empty()) << c.what;
        }
    }
}

TEST_F(TypedReadWrite, OwnRecordIsWrittenIntoItsNodeAndNotIntoAMissingOne)
{
    XmlArchive target("Root");
    // The record is written through this handle but checked by looking it up from the archive,
    // which shows that it landed in the tree.
    NodeRef const record = target.GetRoot().AddNode("Mode", NodeFlag::Element);
    modeWrites = 0;
    serializer.Serialize(record, Mode::Fast, Optional(), StandardErrorHandler());
    EXPECT_EQ(modeWrites, 1);
    EXPECT_EQ(target["Mode"]["Name"].GetValue(), "fast");
    EXPECT_EQ(target["Mode"]["Level"].GetValue(), "1");

    // A record the conversion refuses is dropped silently under the writers' rule, and reported
    // by a throwing handler without a reason.
    serializer.Serialize(target.GetRoot().AddNode("Refused", NodeFlag::Element), Mode::Unknown, Optional(),
                         StandardErrorHandler());
    // The node itself remains, since `AddNode` created it before the conversion was asked; only
    // its content is absent.
    EXPECT_TRUE(target["Refused"].GetNodes().empty());
    try {
        serializer.Serialize(target["Refused"], Mode::Unknown, Mandatory(), Throw(false, logger));
        ADD_FAILURE();
    } catch (SerializationException const& e) {
        EXPECT_EQ(std::string(e.what()), "Value at position 'Root/Refused' broke rule 'Is mandatory'.");
    }

    // Into a node that does not exist nothing is written: the conversion is not even asked.
    modeWrites = 0;
    // `Safe` is a value the writer accepts, so a count of zero can only be due to the absent node.
    serializer.Serialize(target["Missing"], Mode::Safe, Optional(), StandardErrorHandler());
    EXPECT_EQ(modeWrites, 0);
    EXPECT_FALSE(target["Missing"].Exists());
    EXPECT_TRUE(channel->messages.empty());
}

TEST_F(TypedReadWrite, ThrowingHandlerLogsOnlyWhenEnabledAndAdmitted)
{
    // The level would admit a warning here, so the silence comes from the handler's false flag.
    EXPECT_THROW(serializer.Deserialize<int>(node("Missing"), Mandatory(), Throw(false, logger)),
                 SerializationException);
    // Now the flag is on, but a warning is less severe than an error and is filtered out. The
    // exception is thrown regardless of logging.
    logger.setLevel(Poco::Message::PRIO_ERROR);
    EXPECT_THROW(serializer.Deserialize<int>(node("Missing"), Mandatory(), Throw(true, logger)),
                 SerializationException);
    EXPECT_TRUE(channel->messages.empty());
}

TEST_F(TypedReadWrite, BoundAndMatchRules)
{
    // The bound is strict: 42 passes against 41 and fails against 42.
    EXPECT_EQ(serializer.Deserialize<int>(node("Count"), GreaterThan(41), Throw(false, logger)), 42);
    try {
        serializer.Deserialize<int>(node("Count"), GreaterThan(42), Throw(false, logger));
        ADD_FAILURE();
    } catch (SerializationException const& e) {
        EXPECT_EQ(std::string(e.what()), "Value at position 'Root/Count' broke rule 'Is greater than 42'.");
    }
    // The upper end belongs to the range, so 42 passes.
    EXPECT_EQ(serializer.Deserialize<int>(node("Count"), Between(1, 42), Throw(false, logger)), 42);
    try {
        serializer.Deserialize<int>(node("Count"), Between(1, 10), Throw(false, logger));
        ADD_FAILURE();
    } catch (SerializationException const& e) {
        EXPECT_EQ(std::string(e.what()), "Value at position 'Root/Count' broke rule 'Is between 1 and 10'.");
    }
    // A bound rule is broken by a missing value too.
    EXPECT_EQ(serializer.Deserialize<int>(node("Missing"), Between(1, 10), StandardValueErrorHandler<int>(5)),
              5);

    EXPECT_EQ(serializer.Deserialize<std::string>(node("Name"), Matches("[a-z]+"), Throw(false, logger)),
              "dev");
    try {
        // The pattern has to cover the whole text: "de" occurs in "dev" but leaves the "v" over,
        // so the rule is broken.
        serializer.Deserialize<std::string>(node("Name"), Matches("de"), Throw(false, logger));
        ADD_FAILURE();
    } catch (SerializationException const& e) {
        EXPECT_EQ(std::string(e.what()), "Value at position 'Root/Name' broke rule 'Matches 'de''.");
    }
    // An element without text is still a present value, and the star accepts zero characters.
    EXPECT_EQ(serializer.Deserialize<std::string>(node("Empty"), Matches("[a-z]*"), Throw(false, logger)),
              "");
    std::ostringstream description;
    // The description is the same wording that the exception text puts in quotes after "broke
    // rule".
    Matches("x+").GetDescription(description);
    EXPECT_EQ(description.str(), "Matches 'x+'");

    // `Exist` asks for the node, not for a readable value. "4x2" therefore keeps the rule and
    // gives the default 0, while the absent node below brings in the handler's 9.
    EXPECT_EQ(serializer.Deserialize<int>(node("Bad"), Exist(), StandardValueErrorHandler<int>(9)), 0);
    EXPECT_EQ(serializer.Deserialize<int>(node("Missing"), Exist(), StandardValueErrorHandler<int>(9)), 9);
}

TEST_F(TypedReadWrite, VersionReadsAndItsFailureKeepsTheText)
{
    EXPECT_EQ(serializer.Deserialize<Version>(node("Version"), Mandatory(), Throw(false, logger)),
              Version(2, 7, 1));
    // An absent version reads as 1.0.0, not as zeros; callers cannot tell it from a written 1.0.0
    // by the value alone.
    EXPECT_EQ(serializer.Deserialize<Version>(node("Missing")), Version(1, 0, 0));
    try {
        serializer.Deserialize<Version>(node("Name"), Mandatory(), Throw(false, logger));
        ADD_FAILURE();
    } catch (SerializationException const& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "Value at position 'Root/Name' broke rule 'Is mandatory'. Reason: Invalid version text 'dev'");
    }
}

namespace {

// `expected` is not looked at when `ok` is false, so refused rows carry just a filler there.
template <class T> struct ReadCase
{
    std::string text;
    bool ok;
    T expected;
};

// Calls the conversion directly, without rule or handler, so a refused text surfaces as the
// conversion's own exception. Each case gets its own archive, so no earlier value can leak in.
template <class T> void checkReads(std::vector<ReadCase<T>> const& cases)
{
    Serializer<NodeRef> const serializer;
    for (auto const& c : cases) {
        XmlArchive archive("Root");
        NodeRef value = archive.GetRoot().AddNode("Value", NodeFlag::Element);
        // The text is set on the node rather than parsed from a document, so blanks and empty
        // texts can be given as they are.
        value.SetValue(c.text);
        SerializationResult result{SerializationResult::Success};
        if (c.ok) {
            EXPECT_EQ(serializer.DeserializePrivate<T>(value, result), c.expected) << "'" << c.text << "'";
        } else {
            EXPECT_THROW(serializer.DeserializePrivate<T>(value, result), SerializationException)
                << "'" << c.text << "'";
        }
    }
}

} // namespace

// The limits are tested in pairs, the last value that fits and the first that does not, so that a
// result that wraps or saturates is noticed.
TEST(Conversions, IntegersAreWholeDecimalNumbersInRange)
{
    // Blanks around the number are skipped, but everything else must be consumed: "12abc" is
    // refused rather than read as 12, and "1.5" rather than as 1.
    checkReads<int>({{"42", true, 42},
                     {" -7 ", true, -7},
                     {"2147483647", true, 2147483647},
                     {"2147483648", false, 0},
                     {"", false, 0},
                     {"12abc", false, 0},
                     {"0x10", false, 0},
                     {"1.5", false, 0},
                     {"abc", false, 0}});
    // Unsigned types take no sign at all, so even "+1" is refused.
    checkReads<unsigned int>(
        {{"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {"-1", false, 0}, {"+1", false, 0}});
    // `signed char` and `unsigned char` are small numbers here; only plain `char` is read as a
    // character.
    checkReads<signed char>({{"-128", true, -128}, {"127", true, 127}, {"128", false, 0}});
    checkReads<unsigned char>({{"255", true, 255}, {"256", false, 0}});
    checkReads<short>({{"-32768", true, -32768}, {"32768", false, 0}});
    checkReads<unsigned short>({{"65535", true, 65535}, {"65536", false, 0}});
    // The minimum comes from `numeric_limits` because C++ reads the literal as a minus applied to
    // 9223372036854775808, which does not fit `long long`.
    checkReads<long long>({{"-9223372036854775808", true, std::numeric_limits<long long>::min()},
                           {"9223372036854775808", false, 0}});
    checkReads<unsigned long long>(
        {{"18446744073709551615", true, std::numeric_limits<unsigned long long>::max()},
         {"18446744073709551616", false, 0}});
}

TEST(Conversions, BooleansCharactersAndFloats)
{
    // Case and surrounding blanks do not matter, but the whole word does: "truth" is refused, and
    // so is "2", since only 1 and 0 count as digits.
    checkReads<bool>({{"true", true, true},
                      {" YES ", true, true},
                      {"On", true, true},
                      {"1", true, true},
                      {"false", true, false},
                      {"no", true, false},
                      {"OFF", true, false},
                      {"0", true, false},
                      {"2", false, false},
                      {"", false, false},
                      {"truth", false, false}});
    // Exactly one character is required; neither an empty text nor a longer one is cut or padded
    // to fit.
    checkReads<char>({{"x", true, 'x'}, {"", false, 0}, {"xy", false, 0}});
    checkReads<double>({{"1.5", true, 1.5}, {" -2e3 ", true, -2000.0}, {"abc", false, 0}, {"", false, 0}});
    // 1e39 lies above the largest float, about 3.4e38, though a double could hold it, so the range
    // is checked for the target type.
    checkReads<float>({{"0.25", true, 0.25f}, {"1e39", false, 0}});
}

TEST(Conversions, WrittenTextsReadBackTheSameValue)
{
    Serializer<NodeRef> const serializer;
    XmlArchive archive("Root");
    NodeRef root = archive.GetRoot();
    // Returns the written text together with the value read back, so a case can check the format,
    // the round trip or both.
    auto writeRead = [&](auto const& value) {
        using T = std::decay_t<decltype(value)>;
        // Each call adds another node named "V". Reading through the returned handle, not by name,
        // keeps the earlier ones out of the result.
        NodeRef node = root.AddNode("V", NodeFlag::Element);
        serializer.Serialize(node, value, Mandatory(), Throw(false, Poco::Logger::root()));
        return std::make_pair(node.GetValue(), serializer.Deserialize<T>(node, Mandatory(),
                                                                         Throw(false, Poco::Logger::root())));
    };
    EXPECT_EQ(writeRead(true), std::make_pair(std::string("true"), true));
    // Expects the digits "-5", not the single byte with that value.
    EXPECT_EQ(writeRead(static_cast<signed char>(-5)),
              std::make_pair(std::string("-5"), static_cast<signed char>(-5)));
    EXPECT_EQ(writeRead(static_cast<unsigned char>(200)).first, "200");
    EXPECT_EQ(writeRead('c'), std::make_pair(std::string("c"), 'c'));
    EXPECT_EQ(writeRead(Version(2, 7, 1)), std::make_pair(std::string("2.7.1"), Version(2, 7, 1)));
    // 0.1 has no exact binary form, so plain equality requires the written text to lead back to
    // the very same double; the float below is held to this too.
    EXPECT_EQ(writeRead(0.1).second, 0.1);
    EXPECT_EQ(writeRead(0.1f).second, 0.1f);
    // Strings keep their outer blanks, unlike numbers and booleans, where the conversion skips
    // them.
    EXPECT_EQ(writeRead(std::string(" kept ")).second, " kept ");
    EXPECT_EQ(writeRead(Poco::Path("/var/data/x.db")).first, "/var/data/x.db");
    Poco::UUID const uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(writeRead(uuid), std::make_pair(uuid.toString(), uuid));
}

TEST(Conversions, WriteIntoMissingNodeWritesNothing)
{
    Serializer<NodeRef> const serializer;
    XmlArchive archive("Root");
    NodeRef const missing = archive["Missing"];
    // The optional rule lets the write be dropped silently; the same write under the mandatory
    // rule below throws.
    serializer.Serialize(missing, 5, Optional(), StandardErrorHandler());
    EXPECT_FALSE(archive["Missing"].Exists());
    try {
        serializer.Serialize(missing, 5, Mandatory(), Throw(false, Poco::Logger::root()));
        ADD_FAILURE();
    } catch (SerializationException const& e) {
        EXPECT_EQ(std::string(e.what()), "Value at position 'Root/Missing' broke rule 'Is mandatory'.");
    }
}

TEST(Conversions, UuidAndPathReads)
{
    // The nil UUID in the refused row is only a filler.
    checkReads<Poco::UUID>(
        {{"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true, Poco::UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8")},
         {"not-a-uuid", false, Poco::UUID()}});
    Serializer<NodeRef> const serializer;
    XmlArchive archive("Root");
    NodeRef value = archive.GetRoot().AddNode("Value", NodeFlag::Element);
    SerializationResult result{SerializationResult::Success};
    // No value has been set on the node yet: a path accepts that and comes out empty, where an int
    // would refuse an empty text.
    EXPECT_EQ(serializer.DeserializePrivate<Poco::Path>(value, result).toString(), "");
    value.SetValue("dir/file.txt");
    EXPECT_EQ(serializer.DeserializePrivate<Poco::Path>(value, result).getFileName(), "file.txt");
}
