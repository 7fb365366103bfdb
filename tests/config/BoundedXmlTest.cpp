// The attribute count that guards the XML readers against hostile files.
#include "printport/config/BoundedXml.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

namespace {

// The text starts with a blank, so it can directly follow an element name. Each attribute brings
// one '=' outside quotes.
std::string Attributes(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += " a" + std::to_string(i) + "='v'";
    return text;
}

// The long run of '=' is one above the limit, so a count that included signs in quoted values,
// text, comments, CDATA or declarations would fail those cases. A '>' inside quotes must not end
// the tag: v is then one attribute, and kMax more make one too many. An unclosed tag is judged by
// what it holds so far.
TEST(BoundedXml, CountsTheAttributesOfEachElementTag)
{
    const size_t kMax = kMaxXmlAttributesPerElement;
    const std::string many(kMax + 1, '=');
    const struct {
        const char* what;
        std::string text;
        bool few;
    } cases[] = {
        {"at the limit", "<a" + Attributes(kMax) + "/>", true},
        {"one above", "<a" + Attributes(kMax + 1) + "/>", false},
        {"the limit on each of two elements", "<a" + Attributes(kMax) + "><b" + Attributes(kMax) + "/></a>", true},
        {"one above on a later element", "<a><b/><c" + Attributes(kMax + 1) + "></c></a>", false},
        {"signs inside quoted values", "<a v=\"" + many + "\" w='" + many + "'/>", true},
        {"'>' inside a quoted value", "<a v=\">\"" + Attributes(kMax - 1) + "/>", true},
        {"'>' inside a quoted value, one above", "<a v=\">\"" + Attributes(kMax) + "/>", false},
        {"text between elements", "<a>" + many + "</a>", true},
        {"a comment", "<a><!-- <b " + many + " --></a>", true},
        {"a CDATA section", "<a><![CDATA[<b " + many + "]]></a>", true},
        {"a declaration", "<?xml " + many + "?><a/>", true},
        {"a document type", "<!DOCTYPE " + many + "><a/>", true},
        {"an unclosed tag", "<a" + Attributes(kMax + 1), false},
        {"an unclosed comment", "<a/><!-- " + many, true},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HasFewAttributesPerElement(c.text), c.few);
    }
}

// The refusals have different causes: too many attributes, then a well-formed text whose seven
// characters of markup push it over the size limit, then an element left open.
TEST(BoundedXml, ParsesOnlyWhatIsWithinTheLimits)
{
    tinyxml2::XMLDocument doc;
    EXPECT_TRUE(ParseBoundedXml(doc, "<a" + Attributes(3) + "/>"));
    EXPECT_FALSE(ParseBoundedXml(doc, "<a" + Attributes(kMaxXmlAttributesPerElement + 1) + "/>"));
    EXPECT_FALSE(ParseBoundedXml(doc, "<a>" + std::string(kMaxXmlFileBytes, 'x') + "</a>"));
    EXPECT_FALSE(ParseBoundedXml(doc, "<a>"));
}

}  // namespace
