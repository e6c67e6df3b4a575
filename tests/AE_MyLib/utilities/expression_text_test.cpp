// The control layer's expression: what is escaped in a name, by its encoding.
#include <gtest/gtest.h>

#include <string>

#include "ExpressionText.h"

namespace {

const std::string kHead = "try{length(thisComp.layer(\"";
const std::string kTail = "\").toWorld([1,1,1]));}catch(e){value;}\n";

struct NameCase {
    const char* name;
    const char* utf8;      // the literal's body where names are UTF-8
    const char* codePage;  // and where they are in a Windows code page
};

TEST(ControlLayerExpression, EscapesByTheNamesEncoding) {
    const NameCase cases[] = {
        {"Null 1", "Null 1", "Null 1"},
        {"a\"b\\c", "a\\\"b\\\\c", "a\\\"b\\\\c"},
        {"tab\tline\n\x01\x1f\x7f", "tab\\u0009line\\u000a\\u0001\\u001f\\u007f",
         "tab\\u0009line\\u000a\\u0001\\u001f\\u007f"},
        {"\xc2\x85", "\\u0085", "\xc2\x85"},                         // NEL in UTF-8; "Â…" in a code page
        {"sep\xe2\x80\xa8\xe2\x80\xa9", "sep\\u2028\\u2029", "sep\xe2\x80\xa8\xe2\x80\xa9"},  // "â€¨â€©"
        {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},
        {"\xc2", "\xc2", "\xc2"},                                    // a cut sequence stays as it is
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kHead + c.utf8 + kTail, ControlLayerExpression(c.name, true));
        EXPECT_EQ(kHead + c.codePage + kTail, ControlLayerExpression(c.name, false));
    }
    EXPECT_EQ(kHead + kTail, ControlLayerExpression(nullptr, true));
}

// The host writes at most 255 bytes of a name into its 256-byte buffer, cut
// at a character's start.
TEST(WholeLayerName8, TellsACutNameFromAWholeOne) {
    const std::string x251(251, 'x');
    std::u16string cjk;
    for (int i = 0; i < 150; ++i) cjk += u'\u65e5';
    struct Case {
        std::string name8;     // as the host writes it
        std::u16string name16;
        bool utf8, codePage;   // whole where names are UTF-8, in a code page
    };
    const Case cases[] = {
        {"", u"", true, true},
        {"Null 1", u"Null 1", true, true},
        {x251, std::u16string(251, u'x'), true, true},
        {x251 + "x", std::u16string(252, u'x'), true, true},
        {std::string(255, 'x'), std::u16string(255, u'x'), true, true},
        {std::string(255, 'x'), std::u16string(300, u'x'), false, false},
        {x251 + "ab\xc3\xa9", std::u16string(253, u'x') + u"\u00e9", true, true},       // 255 bytes
        {x251 + "abc", std::u16string(254, u'x') + u"\u00e9", false, false},             // 256 cut to 254
        {x251 + "\xf0\x9f\x98\x80", std::u16string(251, u'x') + u"\U0001F600", true, true},
        {x251 + "a", std::u16string(252, u'x') + u"\U0001F600", false, false},
        {x251 + "a\xef\xbf\xbd", std::u16string(252, u'x') + u"\xd800", true, true},  // a lone surrogate
        {x251 + "a\xe6\x97\xa5", std::u16string(252, u'x') + u"\u65e5\u672c", false, true},
        {std::string(254, 'j'), cjk, false, true},  // 300 bytes cut, of which a code page knows nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.name8.size()) + " bytes of " + std::to_string(c.name16.size()) + " units");
        EXPECT_EQ(c.utf8, WholeLayerName8(c.name8.c_str(), c.name16.c_str(), 256, true));
        EXPECT_EQ(c.codePage, WholeLayerName8(c.name8.c_str(), c.name16.c_str(), 256, false));
    }
    EXPECT_TRUE(WholeLayerName8(nullptr, nullptr, 256, true));
}

// The 8-bit name the expression holds stands for the layer's name exactly:
// a lone surrogate has no UTF-8, and comes from the host as U+FFFD.
TEST(ExactLayerName8, TellsANameCarriedExactlyFromOneThatIsNot) {
    const std::string x251(251, 'x');
    struct Case {
        std::string name8;  // as the host writes it
        std::u16string name16;
        bool utf8, codePage;  // exact where names are UTF-8, in a code page as far as it tells
    };
    const Case cases[] = {
        {"", u"", true, true},
        {"Twin", u"Twin", true, true},
        {"Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80", u"Gr\u00fc\u00dfe \U0001F600", true, true},
        {"Lone \xef\xbf\xbd", u"Lone \xd800", false, false},
        {"\xef\xbf\xbd low", u"\xdc00 low", false, false},
        {"\xef\xbf\xbd\xef\xbf\xbd", u"\xdc00\xd800", false, false},  // the wrong way round
        {"Lone \xef\xbf\xbd", u"Lone \ufffd", true, true},                // U+FFFD of its own
        {"Twin", u"Twin 2", false, true},                                    // no cut a code page tells
        {x251 + "abc", std::u16string(254, u'x') + u"\u00e9", false, false},  // cut
        {std::string(255, 'x'), std::u16string(255, u'x'), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name8);
        EXPECT_EQ(c.utf8, ExactLayerName8(c.name8.c_str(), c.name16.c_str(), 256, true));
        EXPECT_EQ(c.codePage, ExactLayerName8(c.name8.c_str(), c.name16.c_str(), 256, false));
    }
    EXPECT_TRUE(ExactLayerName8(nullptr, nullptr, 256, true));
}

}  // namespace
