/*
 * Checks the readers and the writer of the bundle settings against small XML documents held in
 * memory. Valid documents go through the public Deserialize, while the failure cases call
 * DeserializePrivate directly, so that the exceptions of the specialisation itself are seen. The
 * last test writes a record, inspects the text and reads it back.
 */
#include <arvolt/plugbay/BundleParams.h>
#include <arvolt/serialization/XmlArchive.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace arvolt;
using namespace arvolt::core::serialization;

namespace {

XmlArchive parse(std::string const& xml)
{
    std::istringstream in(xml);
    return XmlArchive(in);
}

// Padding, a blank entry and a trailing separator in one value, so a single read covers both
// trimming and dropping of empty entries.
std::string const bootstrap =
    "<Bootstrap BundleDirectory=' /a/bundles ; ; /b/bundles;' CodeCacheDirectory='/cache'/>";

} // namespace

TEST(OSPInfoReader, SplitsTheDirectoriesAndLeavesOptionalKeysEmpty)
{
    XmlArchive archive = parse(bootstrap);
    OSPInfo info = Serializer<NodeRef>().Deserialize<OSPInfo>(archive.GetRoot(), Mandatory(), Ignore());
    // Four pieces lie between the separators; the blank one and the one after the last semicolon
    // are dropped, which leaves two.
    EXPECT_EQ(info.BundleDirectory, (std::vector<std::string>{"/a/bundles", "/b/bundles"}));
    EXPECT_EQ(info.CodeCacheDirectory, "/cache");
    EXPECT_TRUE(info.Language.empty());
    EXPECT_TRUE(info.DataDirectory.empty());
    EXPECT_TRUE(info.BundleConfigFile.empty());

    // The same keys as child elements instead of attributes; the reader has to accept both forms.
    XmlArchive full =
        parse("<B><BundleDirectory>/x</BundleDirectory><CodeCacheDirectory>/c</CodeCacheDirectory>"
              "<Language>de</Language><DataDirectory>/d</DataDirectory>"
              "<BundleConfigFile>/f.ini</BundleConfigFile></B>");
    info = Serializer<NodeRef>().Deserialize<OSPInfo>(full.GetRoot());
    EXPECT_EQ(info.Language, "de");
    EXPECT_EQ(info.DataDirectory, "/d");
    EXPECT_EQ(info.BundleConfigFile, "/f.ini");
}

TEST(OSPInfoReader, RefusesMissingOrEmptyDirectories)
{
    Serializer<NodeRef> s;
    // Needed because DeserializePrivate takes a result object by reference; the tests look at the
    // exceptions and not at this object.
    SerializationResult result{SerializationResult::Success};
    // Each of the two documents lacks one mandatory key, so a failure points to that key.
    XmlArchive noDirs = parse("<B CodeCacheDirectory='/c'/>");
    EXPECT_THROW(s.DeserializePrivate<OSPInfo>(noDirs.GetRoot(), result), SerializationException);
    XmlArchive noCache = parse("<B BundleDirectory='/a'/>");
    EXPECT_THROW(s.DeserializePrivate<OSPInfo>(noCache.GetRoot(), result), SerializationException);
    // Here the key is present but holds nothing except separators and blanks. The mandatory rule
    // is met, and the reader's own check has to throw, with another exception type than for a
    // missing key.
    XmlArchive blanks = parse("<B BundleDirectory=' ; ;; ' CodeCacheDirectory='/c'/>");
    try {
        s.DeserializePrivate<OSPInfo>(blanks.GetRoot(), result);
        // Without this line a read that succeeds would pass the test unnoticed.
        FAIL() << "no directory left";
    } catch (std::invalid_argument& exc) {
        EXPECT_STREQ(exc.what(), "OSPInfo::DeserializePrivate BundleDirectory must not be empty.");
    }
}

TEST(BundleRepositoryParamsReader, ReadsEveryChildWhateverItsNameAndAuto)
{
    // The second child is called "Other" and uses attributes, which shows that neither the element
    // name nor the form of the values matters to the list reader.
    XmlArchive archive = parse("<GlobalConfig><BundleRepository><Bundles>"
                               "<Bundle><Name>TaskWeaver</Name><Version>1.2.0</Version></Bundle>"
                               "<Other Name='ScriptLoader' Version='auto'/>"
                               "</Bundles></BundleRepository></GlobalConfig>");
    // Stands for the bootstrap settings; the section holds no directories, so finding "/x" in the
    // result proves that the argument was copied.
    OSPInfo info;
    info.BundleDirectory = {"/x"};
    auto params = Serializer<NodeRef>().Deserialize<BundleRepositoryParams>(archive["BundleRepository"],
                                                                            Mandatory(), Ignore(), info);
    EXPECT_EQ(params.ospInfo.BundleDirectory, info.BundleDirectory);
    ASSERT_EQ(params.bundles.size(), 2u);
    EXPECT_EQ(params.bundles[0].name, "TaskWeaver");
    EXPECT_EQ(params.bundles[0].version, utils::Version(1, 2, 0));
    EXPECT_EQ(params.bundles[1].name, "ScriptLoader");
    EXPECT_EQ(params.bundles[1].version, utils::Version::Latest());

    // A section without "Bundles" is valid and gives an empty list.
    XmlArchive empty = parse("<GlobalConfig><BundleRepository/></GlobalConfig>");
    EXPECT_TRUE(
        Serializer<NodeRef>()
            .Deserialize<BundleRepositoryParams>(empty["BundleRepository"], Mandatory(), Ignore(), info)
            .bundles.empty());
}

TEST(BundleRepositoryParamsReader, ABrokenBundleEndsTheRead)
{
    OSPInfo info;
    Serializer<NodeRef> s;
    SerializationResult result{SerializationResult::Success};
    XmlArchive noName = parse("<GlobalConfig><BundleRepository><Bundles>"
                              "<Bundle><Version>1.0.0</Version></Bundle>"
                              "</Bundles></BundleRepository></GlobalConfig>");
    try {
        s.DeserializePrivate<BundleRepositoryParams>(noName["BundleRepository"], result, info);
        FAIL() << "Name is mandatory";
    } catch (SerializationException& exc) {
        // The message is nested because two throwing handlers take part: the one for "Name" fails
        // first, and the one for the enclosing child puts its own position in front.
        EXPECT_EQ(std::string(exc.what()),
                  "Value at position 'GlobalConfig/BundleRepository/Bundles/Bundle' broke rule 'Is "
                  "mandatory'. Reason: "
                  "Value at position 'GlobalConfig/BundleRepository/Bundles/Bundle/Name' broke rule 'Is "
                  "mandatory'.");
    }
    // "1.x" is present and so passes the mandatory rule; the exception comes from the Version
    // constructor and leaves both enclosing reads with its type unchanged.
    XmlArchive badVersion = parse("<G><BundleRepository><Bundles><Bundle Name='A' Version='1.x'/>"
                                  "</Bundles></BundleRepository></G>");
    EXPECT_THROW(s.DeserializePrivate<BundleRepositoryParams>(badVersion["BundleRepository"], result, info),
                 std::invalid_argument);
    // Pins down that the word "auto" is matched in lower case only; "Auto" is treated as a version
    // text and fails.
    XmlArchive autoWrongCase = parse("<G><BundleRepository><Bundles><Bundle Name='A' Version='Auto'/>"
                                     "</Bundles></BundleRepository></G>");
    EXPECT_THROW(
        s.DeserializePrivate<BundleRepositoryParams>(autoWrongCase["BundleRepository"], result, info),
        std::invalid_argument);
}

TEST(BundleRepositoryParamsWriter, WritesBundlesOnlyAndReadsBack)
{
    BundleRepositoryParams params;
    // Recognisable values that must not turn up in the output, since the writer leaves the
    // settings out.
    params.ospInfo.BundleDirectory = {"/secret"};
    params.ospInfo.CodeCacheDirectory = "/cache";
    params.bundles = {{"TaskWeaver", utils::Version(2, 7, 1)}, {"ScriptLoader", utils::Version(2, 7, 5)}};
    XmlArchive archive("GlobalConfig");
    NodeRef section = archive.GetRoot().AddNode("BundleRepository", 1);
    Serializer<NodeRef>().Serialize(section, params, Optional(), Ignore());

    std::ostringstream out;
    archive.Save(out);
    // One check looks for a value and the other for a key name, so neither a renamed key nor an
    // empty value could hide written settings from both.
    EXPECT_EQ(out.str().find("secret"), std::string::npos);
    EXPECT_EQ(out.str().find("CodeCacheDirectory"), std::string::npos);
    // Name and version are expected as attributes, in this order. The fragment stops before the
    // end of the tag, so the way the element is closed does not matter.
    EXPECT_NE(out.str().find("<Bundle Name=\"TaskWeaver\" Version=\"2.7.1\""), std::string::npos)
        << out.str();

    std::istringstream in(out.str());
    XmlArchive reread(in);
    // An empty OSPInfo is enough here, because the reader takes the settings from the argument and
    // the checks below concern the bundles.
    auto back = Serializer<NodeRef>().Deserialize<BundleRepositoryParams>(reread["BundleRepository"],
                                                                          Mandatory(), Ignore(), OSPInfo());
    ASSERT_EQ(back.bundles.size(), 2u);
    // Checking the second entry also shows that the order of the bundles survives the round trip.
    EXPECT_EQ(back.bundles[1].name, "ScriptLoader");
    EXPECT_EQ(back.bundles[1].version, utils::Version(2, 7, 5));
}
