/*
 * Tests the XML, INI and JSON archives and the node handle through their public interface. Most
 * archive tests parse a string or build a tree, then check nodes by name, position and value.
 * Round trips save a tree, load the output and compare the two, either as dumped text or node by
 * node. Malformed input must raise the parser exception with the name of the format in its
 * message.
 */
#include <arvolt/serialization/IniArchive.h>
#include <arvolt/serialization/JsonArchive.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace arvolt::core::serialization;

namespace {

// A canonical text of a tree: kind, name, value and children, so two trees compare as strings.
std::string dump(NodeRef const& node, int depth = 0)
{
    // Of the flags just the attribute bit is shown, so trees that differ in another flag still
    // compare equal.
    std::string text = std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                       ((node.GetFlags() & NodeFlag::Attribute) ? "@" : "") + node.GetName() + "=" +
                       node.GetValue() + "\n";
    for (NodeRef const& child : node.GetNodes()) {
        text += dump(child, depth + 1);
    }
    return text;
}

// Text mixes outer spaces, entities and a CDATA section but has no child elements, so its value
// must survive exactly.
char const* const configuration = R"(<?xml version="1.0" encoding="UTF-8"?>
<GlobalConfig>
  <ServiceRepository>
    <Services>
      <Service Name="first" Type="Ticker"><Interval>100</Interval></Service>
      <Item Name="second" Type="Shell"/>
    </Services>
  </ServiceRepository>
  <Text>  spaced &amp; &lt;kept&gt; <![CDATA[raw <cdata>]]></Text>
</GlobalConfig>
)";

} // namespace

// Covers the path from parsed text to nodes: lookup by name, the order of children and full names.
TEST(XmlArchive, AttributesAndElementsAreNodesFoundByName)
{
    std::istringstream in(configuration);
    XmlArchive archive(in);
    NodeRef const services = archive["ServiceRepository"]["Services"];
    ASSERT_TRUE(services.Exists());
    std::vector<NodeRef> const list = services.GetNodes();
    ASSERT_EQ(list.size(), 2u);
    // Children with different names stay in document order; they are not grouped by name.
    EXPECT_EQ(list[1].GetName(), "Item");

    std::vector<NodeRef> const first = list[0].GetNodes();
    ASSERT_EQ(first.size(), 3u); // attributes first, then elements
    EXPECT_EQ(first[0].GetName(), "Name");
    EXPECT_EQ(first[0].GetFlags(), NodeFlag::Attribute);
    EXPECT_EQ(first[1].GetName(), "Type");
    EXPECT_EQ(first[2].GetName(), "Interval");
    EXPECT_EQ(list[0]["Name"].GetValue(), "first");
    EXPECT_EQ(list[0]["Interval"].GetValue(), "100");
    EXPECT_EQ(list[0]["Name"].GetFullName(), "GlobalConfig/ServiceRepository/Services/Service/Name");
    // The entities are decoded and the CDATA content is appended, while the leading spaces stay
    // because Text is a leaf.
    EXPECT_EQ(archive["Text"].GetValue(), "  spaced & <kept> raw <cdata>");
}

// Reading a missing node gives empty results, and changing it throws.
TEST(XmlArchive, MissingNodesKnowTheirPosition)
{
    std::istringstream in(configuration);
    XmlArchive archive(in);
    // The second lookup starts from a node that is already missing, so the full name has to be put
    // together from two missing steps below a present one.
    NodeRef const missing = archive["ServiceRepository"]["Nothing"]["Deeper"];
    EXPECT_FALSE(missing.Exists());
    EXPECT_EQ(missing.GetName(), "Deeper");
    EXPECT_EQ(missing.GetFullName(), "GlobalConfig/ServiceRepository/Nothing/Deeper");
    EXPECT_EQ(missing.GetValue(), "");
    EXPECT_TRUE(missing.GetNodes().empty());
    // A copy that is not const is needed, because AddNode() and SetValue() are not const members.
    NodeRef writable = missing;
    EXPECT_THROW(writable.AddNode("x", NodeFlag::Element), SerializationException);
    EXPECT_THROW(writable.SetValue("x"), SerializationException);
}

TEST(XmlArchive, AddNodeAppendsElementsAndReusesAttributes)
{
    XmlArchive archive("Root");
    NodeRef root = archive.GetRoot();
    root.AddNode("Bundle", NodeFlag::Element).SetValue("a");
    // The raw flag values test the bit check: 17 lacks the Attribute bit and adds a second Bundle,
    // while 10 has it and makes Name an attribute.
    root.AddNode("Bundle", 17).SetValue("b");
    root.AddNode("Name", 10).SetValue("first");
    root.AddNode("Name", NodeFlag::Attribute).SetValue("second");
    std::vector<NodeRef> const children = root.GetNodes();
    // Two Bundle elements and one Name: the second AddNode() for Name returned the existing
    // attribute. It is listed first although it was added last.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].GetName(), "Name");
    EXPECT_EQ(children[0].GetValue(), "second");
    EXPECT_EQ(children[1].GetValue(), "a");
    EXPECT_EQ(children[2].GetValue(), "b");
    EXPECT_EQ(children[2].GetFlags() & NodeFlag::Attribute, 0u);
}

TEST(XmlArchive, WrittenAndReadBackEqual)
{
    std::istringstream in(configuration);
    XmlArchive const original(in);
    std::ostringstream out;
    original.Save(out);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(out.str().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    std::istringstream again(out.str());
    XmlArchive const reread(again);
    EXPECT_EQ(dump(reread.GetRoot()), dump(original.GetRoot()));
    // Equal trees could still be laid out differently, so the saved text is compared as well.
    std::ostringstream secondOut;
    reread.Save(secondOut);
    EXPECT_EQ(secondOut.str(), out.str());
}

// Text beside child elements keeps its words, not the layout around it: kept, the line breaks and
// indentation of every save came back as value and grew with each save and load.
TEST(XmlArchive, TextBesideChildElementsStaysTheSameThroughSaveAndLoad)
{
    std::istringstream in("<R>\n  head <A/> middle\n  <B>b</B>\n  <![CDATA[<raw>]]>\n</R>");
    XmlArchive const original(in);
    // The three texts are trimmed and joined without a separator, and the blank text between the
    // child elements adds nothing.
    EXPECT_EQ(original.GetRoot().GetValue(), "headmiddle<raw>");
    for (int round = 0; round < 3; ++round) {
        std::ostringstream out;
        original.Save(out);
        std::istringstream again(out.str());
        XmlArchive const reread(again);
        EXPECT_EQ(dump(reread.GetRoot()), dump(original.GetRoot()));
        // If layout had slipped into a value, saving the reread tree would give longer text than
        // the first save.
        std::ostringstream saved;
        reread.Save(saved);
        EXPECT_EQ(saved.str(), out.str());
    }
}

// Checks that characters with a meaning in XML come back unchanged and that those XML 1.0 cannot
// carry become question marks.
TEST(XmlArchive, SavedTextAlwaysParsesAgain)
{
    XmlArchive archive("Root");
    NodeRef root = archive.GetRoot();
    root.AddNode("Quote", NodeFlag::Attribute).SetValue("a \"b\" <c> & d\nline\ttab");
    // The null character is added as a single char, because a string built from a literal would
    // end at it.
    root.AddNode("Text", NodeFlag::Element).SetValue(std::string("bell\x07 nul") + '\0' + "end\r\n");
    std::ostringstream out;
    archive.Save(out);
    std::istringstream in(out.str());
    XmlArchive const reread(in);
    EXPECT_EQ(reread.GetRoot()["Quote"].GetValue(), "a \"b\" <c> & d\nline\ttab");
    // The bell and the null are replaced, while the carriage return survives because it is written
    // as a character reference.
    EXPECT_EQ(reread.GetRoot()["Text"].GetValue(), "bell? nul?end\r\n");
}

// The inputs are an empty text, an unclosed element, a wrong end tag, text without markup and a
// repeated attribute.
TEST(XmlArchive, MalformedTextThrowsParserException)
{
    for (std::string const text : {"", "<a>", "<a></b>", "not xml", "<a x='1' x='2'/>"}) {
        std::istringstream in(text);
        try {
            XmlArchive archive(in);
            // Reached only if the constructor did not throw. The failure does not end the test, so
            // the remaining inputs still run.
            ADD_FAILURE() << "parsed '" << text << "'";
        } catch (ArchiveParserException const& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Could not parse XML: ", 0), 0u) << e.what();
        }
    }
}

// Elements named "e" nested `depth` deep around `inner`.
std::string nested(std::size_t depth, std::string const& inner = std::string())
{
    std::string text;
    // Each level takes 7 characters, 3 for the start tag and 4 for the end tag.
    text.reserve(depth * 7 + inner.size());
    for (std::size_t i = 0; i < depth; ++i) {
        text += "<e>";
    }
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "</e>";
    }
    return text;
}

// The bound itself must be accepted and one level more refused, so an error by one in either
// direction shows.
TEST(XmlArchive, NestingUpToTheBoundParsesAndDeeperIsAParseError)
{
    std::size_t const bound = XmlArchive::maximumDepth;
    {
        // The comment and the CDATA section sit at the deepest permitted level: the first must
        // disappear and the second must become the value.
        std::istringstream in(nested(bound, "<!-- c --><![CDATA[deepest]]>"));
        XmlArchive const archive(in);
        NodeRef node = archive.GetRoot();
        // Starts at 1 for the root and steps down through first children until a node has none, so
        // it ends as the number of levels.
        std::size_t depth = 1;
        for (; !node.GetNodes().empty(); ++depth) {
            node = node.GetNodes().front();
        }
        EXPECT_EQ(depth, bound);
        EXPECT_EQ(node.GetValue(), "deepest");
    }
    struct Case
    {
        char const* name;
        std::string text;
    };
    // The first three cases pass the bound by exactly one level: in a plain chain, with text, a
    // comment and CDATA inside the extra element, and in a second child, where r adds the extra
    // level. The very deep ones would strain any recursion that was not bounded. The last keeps
    // all start tags, at 3 characters each, and 10 characters of end tags, so it stops in the
    // middle of the third end tag.
    Case const cases[] = {
        {"one level more", nested(bound + 1)},
        {"text one level more", nested(bound, "<x a='1'>t<!-- c --><?p d?><![CDATA[c]]></x>")},
        {"beyond the bound in a sibling", "<r><a/>" + nested(bound) + "</r>"},
        {"60 000 deep", nested(60000)},
        {"1 000 000 deep", nested(1000000)},
        {"deep and unclosed", nested(bound + 1).substr(0, (bound + 1) * 3 + 10)},
    };
    for (Case const& c : cases) {
        std::istringstream in(c.text);
        try {
            XmlArchive archive(in);
            ADD_FAILURE() << "parsed " << c.name;
        } catch (ArchiveParserException const& e) {
            // Excess depth and malformed text must share this prefix, so callers can treat both as
            // one kind of failure.
            EXPECT_EQ(std::string(e.what()).rfind("Could not parse XML: ", 0), 0u)
                << c.name << ": " << e.what();
        }
    }
}

TEST(IniArchive, SectionsAndKeysBecomeNodes)
{
    // The input combines a key before the first header, both comment signs, spaces around a value,
    // a repeated key, a key without an equals sign and a section that is opened twice.
    std::istringstream in("top = level\n"
                          "; comment\n"
                          "[Arvolt]\n"
                          "  ClientId =  abc def  \n"
                          "# another comment\n"
                          "LogLevel=info\n"
                          "LogLevel=debug\n"
                          "Flag\n"
                          "[Other]\n"
                          "key=a=b\n"
                          "[Arvolt]\n"
                          "Late=1\n");
    IniArchive archive(in, "Bootstrap");
    EXPECT_EQ(archive["top"].GetValue(), "level");
    EXPECT_EQ(archive["Arvolt"]["ClientId"].GetValue(), "abc def");
    // The later of the two values wins.
    EXPECT_EQ(archive["Arvolt"]["LogLevel"].GetValue(), "debug");
    EXPECT_TRUE(archive["Arvolt"]["Flag"].Exists());
    EXPECT_EQ(archive["Arvolt"]["Late"].GetValue(), "1");
    // The value keeps its own equals sign, as the line is split at the first one.
    EXPECT_EQ(archive["Other"]["key"].GetValue(), "a=b");
    // Section names are case-sensitive.
    EXPECT_FALSE(archive["arvolt"].Exists());
    EXPECT_EQ(archive["Arvolt"]["ClientId"].GetFullName(), "Bootstrap/Arvolt/ClientId");
    // ClientId, LogLevel, Flag and Late: the repeated LogLevel counts once, and Late joins the
    // section opened earlier.
    EXPECT_EQ(archive["Arvolt"].GetNodes().size(), 4u);
}

TEST(IniArchive, WrittenAndReadBackEqual)
{
    // Includes an empty section and a key with an empty value, which have to stay distinct when
    // written and read again.
    std::istringstream in("top=1\n[A]\nx=1\ny = two words\n[Empty]\n[B]\nz=\n");
    IniArchive const original(in, "Root");
    std::ostringstream out;
    original.Save(out);
    std::istringstream again(out.str());
    IniArchive const reread(again, "Root");
    EXPECT_EQ(dump(reread.GetRoot()), dump(original.GetRoot()));
    // Spaces around the equals sign are dropped, while those inside a value remain.
    EXPECT_EQ(out.str(), "top=1\n[A]\nx=1\ny=two words\n[Empty]\n[B]\nz=\n");
}

TEST(IniArchive, TooDeepATreeCannotBeWritten)
{
    std::istringstream in("[A]\nx=1\n");
    IniArchive archive(in, "Root");
    // Root, section and key use up the levels INI has, so a child below the key x cannot be
    // expressed.
    archive["A"]["x"].AddNode("deeper", NodeFlag::Element);
    std::ostringstream out;
    EXPECT_THROW(archive.Save(out), Poco::NotImplementedException);
}

TEST(JsonArchive, MembersArraysAndScalarsBecomeNodes)
{
    // Holds one member of each kind: string, number, boolean, null, a mixed array and an object
    // whose keys are not in alphabetical order.
    std::istringstream in(R"({"name": "dev", "count": 3, "on": true, "none": null,
                              "list": [1, 2, {"k": "v"}], "nested": {"b": "2", "a": "1"}})");
    JsonArchive archive(in, "Request");
    EXPECT_EQ(archive["name"].GetValue(), "dev");
    EXPECT_EQ(archive["count"].GetValue(), "3");
    EXPECT_EQ(archive["on"].GetValue(), "true");
    // A null member still leaves a node, which sets it apart from a member that is absent.
    EXPECT_TRUE(archive["none"].Exists());
    EXPECT_EQ(archive["none"].GetValue(), "");
    std::vector<NodeRef> const children = archive.GetRoot().GetNodes();
    // Four scalar members, three nodes named list and one named nested: the array items are direct
    // children of the root.
    ASSERT_EQ(children.size(), 8u);
    EXPECT_EQ(children[4].GetName(), "list");
    EXPECT_EQ(children[5].GetValue(), "2");
    // An object inside the array becomes a list node with children of its own.
    EXPECT_EQ(children[6]["k"].GetValue(), "v");
    std::vector<NodeRef> const nested = archive["nested"].GetNodes();
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[0].GetName(), "b"); // document order, not sorted
    EXPECT_EQ(archive["nested"]["a"].GetFullName(), "Request/nested/a");
}

// JSON has no attributes, so they come back as elements; the test therefore compares names and
// values and not the dumped trees.
TEST(JsonArchive, WrittenAndReadBackEqual)
{
    JsonArchive archive("Root");
    NodeRef root = archive.GetRoot();
    root.AddNode("Name", NodeFlag::Attribute).SetValue("x \"quoted\"");
    NodeRef item = root.AddNode("Item", NodeFlag::Element);
    item.AddNode("Key", NodeFlag::Attribute).SetValue("a");
    root.AddNode("Item", NodeFlag::Element).AddNode("Key", NodeFlag::Attribute).SetValue("b");
    root.AddNode("Text", NodeFlag::Element).SetValue("plain");
    std::ostringstream out;
    archive.Save(out);
    std::istringstream in(out.str());
    JsonArchive const reread(in, "Root");
    EXPECT_EQ(reread["Name"].GetValue(), "x \"quoted\"");
    std::vector<NodeRef> const children = reread.GetRoot().GetNodes();
    // Name, two Item nodes and Text: the Items were written as one array and split up again on
    // reading.
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[1]["Key"].GetValue(), "a");
    EXPECT_EQ(children[2]["Key"].GetValue(), "b");
    EXPECT_EQ(reread["Text"].GetValue(), "plain");
}

// The array and the bare string fail for not being objects, the other inputs for being incomplete
// or empty; all must give the same exception type.
TEST(JsonArchive, BadJsonThrowsParserException)
{
    for (std::string const text : {"", "{", "[1, 2]", "\"text\"", "{\"a\": }"}) {
        std::istringstream in(text);
        try {
            JsonArchive archive(in, "Root");
            ADD_FAILURE() << "parsed '" << text << "'";
        } catch (ArchiveParserException const& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Could not parse JSON: ", 0), 0u) << e.what();
        }
    }
}

TEST(NodeRef, WrapsWithoutOwningAndSharesAnotherHandle)
{
    XmlArchive archive("Root");
    NodeRef root = archive.GetRoot();
    // The argument is itself a handle, so the new one takes over its target and not the address of
    // root.
    NodeRef wrapped(&root);
    wrapped.AddNode("Child", NodeFlag::Element).SetValue("v");
    // Seen through the first handle, the added child proves that both refer to the same element.
    EXPECT_EQ(root["Child"].GetValue(), "v");
    INode const& asInterface = root;
    // Construction from a const interface reference must find the handle behind it in the same
    // way.
    EXPECT_EQ(NodeRef(asInterface)["Child"].GetValue(), "v");
    EXPECT_FALSE(NodeRef().Exists());
    // A null pointer gives an empty handle, whose value reads as an empty string.
    EXPECT_EQ(NodeRef(static_cast<INode*>(nullptr)).GetValue(), "");
}
