#include <arvolt/utils/XmlEscape.h>

#include <gtest/gtest.h>

TEST(ReplaceXmlEscapeChars, ReplacesKnownEntitiesInOnePass)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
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
