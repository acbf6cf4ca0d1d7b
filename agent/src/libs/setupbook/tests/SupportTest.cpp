/*
 * Checks how failures and XML nodes of the setupbook library reach a caller. tryCatch runs a
 * callable and turns what it throws into a status plus a last-error text, which avc_last_error_str
 * reads back. That text outlives a call, so the tests plant a known one before looking for a
 * change. The element tests load one small document before each test, wrap its nodes and follow
 * who must release the wrappers.
 */
#include "ConfigFixture.h"

#include <arvolt/setupbook/AvcConfig.h>
#include <arvolt/setupbook/BaseElement.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/Exceptions.h>

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>
#include <Poco/SAX/SAXException.h>

#include <functional>
#include <ios>
#include <new>
#include <vector>

namespace {

struct Handler
{
    char const* name;
    std::function<void()> thrower;
    int status;
    // Null where the wording is not pinned, as for std::ios_base::failure, whose text differs
    // between standard libraries; such a row only has to replace the earlier text.
    char const* text;
};

TEST(TryCatchTest, EachExceptionKindGivesItsStatusAndText)
{
    // Derived exceptions must win over their bases: the file and syntax rows are Poco exceptions
    // with their own status, while RangeException falls through to AVC_UNKNOWN_ERROR. Poco texts
    // carry the exception's name in front, so "x.xml" becomes "File not found: x.xml".
    std::vector<Handler> handlers{
        {"SAX parse", [] { throw Poco::XML::SAXParseException("bad tag", "", "", 1, 2); },
         AVC_CONFIG_MALFORMED, nullptr},
        {"file not found", [] { throw Poco::FileNotFoundException("x.xml"); }, AVC_FILE_NOT_FOUND,
         "File not found: x.xml"},
        {"syntax", [] { throw Poco::SyntaxException("1x"); }, AVC_CONFIG_MALFORMED, "Syntax error: 1x"},
        {"foundation", [] { throw Poco::RangeException(); }, AVC_UNKNOWN_ERROR, "Out of range"},
        {"node malformed", [] { throw NodeMalformedException("bad node"); }, AVC_CONFIG_MALFORMED,
         "bad node"},
        {"version", [] { throw InvalidVersionStringException("bad version"); }, AVC_CONFIG_MALFORMED,
         "bad version"},
        {"allocation", [] { throw std::bad_alloc(); }, AVC_OUT_OF_MEMORY, "std::bad_alloc"},
        {"stream", [] { throw std::ios_base::failure("no disk"); }, AVC_IO_FAILURE, nullptr},
        {"node missing", [] { throw NodeMissingException("no version"); }, AVC_UNKNOWN_ERROR, "no version"},
        {"unknown error", [] { throw UnknownErrorException("Yyy? o_X"); }, AVC_UNKNOWN_ERROR, "Yyy? o_X"},
        {"logic", [] { throw std::logic_error("null"); }, AVC_UNKNOWN_ERROR, "null"},
        {"anything", [] { throw 42; }, AVC_UNKNOWN_ERROR, "No idea what happened, seriously"},
    };
    for (auto const& handler : handlers) {
        // Without this reset, a text left by the previous row could pass for this row's.
        setErrorMessage("before");
        EXPECT_EQ(tryCatch([&] {
                      handler.thrower();
                      return 0;
                  }),
                  handler.status)
            << handler.name;
        // Must stop here on null, because EXPECT_STRNE would count null as different from
        // "before".
        ASSERT_NE(avc_last_error_str(), nullptr);
        EXPECT_STRNE(avc_last_error_str(), "before") << handler.name;
        if (handler.text) {
            EXPECT_STREQ(avc_last_error_str(), handler.text) << handler.name;
        }
    }
}

TEST(TryCatchTest, NormalReturnKeepsTheStatusAndTheLastError)
{
    // A normal return leaves this text alone, whereas returnError replaces it even when given no
    // message, so "kept" is checked first.
    setErrorMessage("kept");
    EXPECT_EQ(tryCatch([] { return AVC_OPTION_NOT_SET; }), AVC_OPTION_NOT_SET);
    EXPECT_STREQ(avc_last_error_str(), "kept");
    EXPECT_EQ(returnError(AVC_INVALID_PARAM), AVC_INVALID_PARAM);
    EXPECT_STREQ(avc_last_error_str(), "Detailed message not specified");
    EXPECT_EQ(returnError(AVC_NOT_FOUND, "gone"), AVC_NOT_FOUND);
    EXPECT_STREQ(avc_last_error_str(), "gone");
}

TEST(DuplicateStringTest, CopiesIncludingEmbeddedText)
{
    char* out = nullptr;
    duplicateString("", &out);
    EXPECT_STREQ(out, "");
    // The copy belongs to the caller, and the next call overwrites the pointer, so it is freed in
    // between.
    std::free(out);
    duplicateString("value", &out);
    EXPECT_STREQ(out, "value");
    std::free(out);
}

class Item : public BaseElement
{
public:
    using BaseElement::BaseElement;
};

class BaseElementTest : public ConfigFixture
{
protected:
    void SetUp() override
    {
        // The comment, the text and the Item node sit between the two Group nodes, so a collector
        // has to skip them.
        load("<GlobalConfig><Group Empty=\"\"/><!-- c --><Item/>text<Group Name=\"G\"/></GlobalConfig>");
        root_ = config_->document()->documentElement();
    }
    Poco::XML::Element* root_ = nullptr;
};

TEST_F(BaseElementTest, MissingAttributeNamesNodeAndAttribute)
{
    Item group(root_->getChildElement("Group"));
    try {
        group.attributeValue("Name");
        FAIL() << "no exception";
    } catch (NodeMalformedException const& e) {
        EXPECT_STREQ(e.what(), "`Group` node misses `Name` attribute");
    }
    // Present but empty counts as present: no exception here, and no fallback below.
    EXPECT_EQ(group.attributeValue("Empty"), "");
    EXPECT_EQ(group.attributeValue("Name", "fallback"), "fallback");
    EXPECT_EQ(group.attributeValue("Empty", "fallback"), "");
}

TEST_F(BaseElementTest, CollectElementsTakesOnlyElementsOfThatName)
{
    std::vector<Item*> items = collectElements<Item>(root_, "Group");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->attributeValue("Name"), "G");
    // A null parent gives an empty list.
    EXPECT_TRUE(collectElements<Item>(nullptr, "Group").empty());

    Item** array = nullptr;
    toNullTerminatedArray(items, &array);
    EXPECT_EQ(array[2], nullptr);
    // Saved first, since the array is gone after freeCollection; passing true leaves the items
    // alive, so each is deleted separately below.
    Item* kept = array[0];
    EXPECT_EQ(freeCollection(array, true), 0);
    EXPECT_EQ(kept->attributeValue("Empty"), "");
    EXPECT_EQ(deleteAvcObject(kept), 0);
    EXPECT_EQ(deleteAvcObject<Item>(nullptr), 0);
    delete items[1];
    EXPECT_EQ(freeCollection<Item>(nullptr, false), 0);
}

} // namespace
