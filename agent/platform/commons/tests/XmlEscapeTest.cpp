/*
 * Checks the two directions of XML escaping: replacing entities inside a string and writing
 * special characters as entities. Table cases give a text and the result expected after a single
 * pass, including references that must stay untouched. The last test runs both directions in turn,
 * so that escaped text must read back as the original.
 */
#include <arvolt/utils/XmlEscape.h>

#include <gtest/gtest.h>

#include <string>

TEST(ReplaceXmlEscapeChars, ReplacesInOneLeftToRightPass)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // Numeric references become UTF-8, so &#x20AC; yields three bytes. Unknown names, a missing
    // semicolon, code point 0, surrogates such as D800 and values above 10FFFF stay as written.
    Case const cases[] = {
        {"a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;", "a <b> & \"c\" 'd'"},
        {"&amp;lt;", "&lt;"}, // one pass: what a replacement yields is not read again
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#233;&#x20AC;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"&unknown; &lt", "&unknown; &lt"},
        {"&&lt;", "&<"},
        {"&;&#;&#x;&#12a;&#0;&#xD800;&#x110000;", "&;&#;&#x;&#12a;&#0;&#xD800;&#x110000;"},
        {"no entities", "no entities"},
        {"", ""},
        {"tail &", "tail &"},
    };
    for (auto const& c : cases) {
        std::string text = c.text;
        arvolt::utils::replaceXmlEscapeCharsInPlace(text);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(ReplaceXmlEscapeChars, ReplacesKnownEntitiesInOnePass)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // 1114112 is 0x110000, one past the last Unicode code point, so the decimal form is held to
    // the same limit as the hexadecimal one.
    Case const cases[] = {
        {"value &gt; 3", "value > 3"},
        {"&lt;&amp;&quot;&apos;", "<&\"'"},
        {"&amp;lt;", "&lt;"},
        {"&#65;&#x42;&#x20AC;", "AB\xE2\x82\xAC"},
        {"&unknown; &amp", "&unknown; &amp"},
        {"&#xZZ; &#; &#1114112;", "&#xZZ; &#; &#1114112;"},
        {"", ""},
        {"a & b", "a & b"},
    };
    for (auto const& c : cases) {
        std::string text = c.in;
        arvolt::utils::replaceXmlEscapeCharsInPlace(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(EscapeXml, WritesTheFiveSpecialCharactersAsEntitiesAndReadsBack)
{
    // "&amp;" is the telling input: it escapes to "&amp;amp;", and one pass must restore "&amp;"
    // and not go on to "&".
    for (std::string const text : {"a&b<c>d\"e'f", "&amp;", "plain", ""}) {
        std::string const escaped = arvolt::utils::escapeXml(text);
        // The ampersand is left out of this search because every entity begins with one.
        EXPECT_EQ(escaped.find_first_of("<>\"'"), std::string::npos) << text;
        std::string back = escaped;
        arvolt::utils::replaceXmlEscapeCharsInPlace(back);
        EXPECT_EQ(back, text);
    }
    EXPECT_EQ(arvolt::utils::escapeXml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
}
