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

}  // namespace
