// Script-style strings, arrays and numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "_JST.h"

using Str = _JST::String<>;
using Arr = _JST::Array<>;
using Num = _JST::Number<>;

namespace {
// Copies by data() and size(), not c_str(), so embedded NULs show in what the tests compare.
std::string s(const Str& x) { return std::string(x.str.data(), x.str.size()); }
}  // namespace

TEST(JstString, ConstructAssignAppendCompare) {
    Str a("abc");
    Str b("x\0y", 3);
    EXPECT_EQ(b.length(), 3u);
    EXPECT_FALSE(b == "x");  // the text stops at its NUL, the string does not
    a += "de";
    // b's middle NUL is kept: the 5 bytes so far plus b's 3 give the 8 compared below.
    a += b;
    EXPECT_EQ(s(a), std::string("abcdex\0y", 8));
    a = "q";
    EXPECT_TRUE(a == "q");
    EXPECT_FALSE(a == "qq");
    EXPECT_EQ(s(Str("ab") + Str("cd")), "abcd");
    EXPECT_EQ(s("<" + Str("ab")), "<ab");
    EXPECT_EQ(s(Str("n=") + Num(-42L)), "n=-42");
    EXPECT_STREQ(Str().c_str(), "");
}

TEST(JstString, Substring) {
    const Str five("abcde");
    struct Case {
        size_t start, end;
        const char* want;
    } cases[] = {
        {2, 0, "cde"},   // end 0: to the end
        {3, 1, ""},      // no swap
        {1, 100, "bcde"},
        {2, 2, ""},
        {5, 0, ""},
        {9, 12, ""},
        {0, 5, "abcde"},
    };
    // A start past the end gives empty instead of swapping, an end past the length is cut to 5,
    // and a start at or past the length gives empty.
    for (const Case& c : cases) EXPECT_EQ(s(five.substring(c.start, c.end)), c.want) << c.start << "," << c.end;
}

TEST(JstString, IndexOf) {
    const Str five("abcab");
    const size_t none = size_t(-1);
    EXPECT_EQ(five.indexOf("ab", 0), 0u);
    EXPECT_EQ(five.indexOf("ab", 1), 3u);
    EXPECT_EQ(five.indexOf("zz", 0), none);
    // An empty pattern is found at the start index itself while that index is at most the length,
    // 5 here; at 6 there is no match.
    EXPECT_EQ(five.indexOf("", 3), 3u);
    EXPECT_EQ(five.indexOf("", 5), 5u);
    EXPECT_EQ(five.indexOf("", 6), none);
    EXPECT_EQ(five.indexOf("b", 6), none);
    EXPECT_EQ(five.indexOf(Str("ca\0zz", 5), 0), 2u);  // the pattern stops at its NUL
}

TEST(JstString, SplitAndJoin) {
    struct Case {
        const char* text;
        const char* sep;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {",a", ",", {"", "a"}},
        {"a,", ",", {"a", ""}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {"a::b", "::", {"a", "b"}},
        // an empty separator: one piece per byte, none for the empty string
        {"abc", "", {"a", "b", "c"}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        Arr parts = Str(c.text).split(c.sep, 0);
        ASSERT_EQ(parts.length(), c.pieces.size()) << c.text;
        for (size_t i = 0; i < parts.length(); ++i) EXPECT_EQ(s(parts[i]), c.pieces[i]) << c.text;
        // Joining with the same separator gives the text back, the empty-separator cases included:
        // a, b and c joined by nothing give abc, and no pieces join to the empty string.
        EXPECT_EQ(s(parts.join(c.sep)), c.text);  // round trip
    }
    // the limit does not shorten the result
    EXPECT_EQ(Str("a,b,c").split(",", 1).length(), 3u);
    // a separator holding a NUL counts up to it, for matching and for skipping
    Arr nul = Str("a,b").split(Str(",\0x", 3), 0);
    ASSERT_EQ(nul.length(), 2u);
    EXPECT_EQ(s(nul[1]), "b");
}

TEST(JstString, CaseMappingTouchesAsciiOnly) {
    // Six bytes in: two ASCII letters, two high bytes, a NUL and an exclamation mark; both
    // mappings return five.
    Str mixed("aZ\xc3\xa9\0!", 6);
    EXPECT_EQ(s(mixed.toUpperCase()), "AZ\xc3\xa9!");  // NUL dropped, high bytes kept
    EXPECT_EQ(s(mixed.toLowerCase()), "az\xc3\xa9!");
}

TEST(JstArray, PushIndexJoin) {
    Arr a;
    // An empty array joins to the empty string; push then returns the length after it.
    EXPECT_EQ(s(a.join(",")), "");
    EXPECT_EQ(a.push("x"), 1u);
    EXPECT_EQ(a.push("y"), 2u);
    a[1] = "z";
    EXPECT_EQ(s(a.join(", ")), "x, z");
    const Arr& c = a;
    EXPECT_EQ(s(c[0]), "x");
}

TEST(JstNumber, ToString) {
    const double big = std::ldexp(1.0, 70);  // 2^70
    struct Case {
        Num n;
        size_t radix;
        const char* want;
    } cases[] = {
        {Num(-255L), 10, "-255"},
        {Num(-255L), 16, "-ff"},
        {Num(255L), 16, "ff"},
        {Num(2.9), 10, "2"},
        {Num(-2.9), 10, "-2"},
        {Num(-0.5), 10, "0"},
        {Num(), 10, "0"},
        {Num(), 16, "0"},
        {Num(255L), 8, "255"},  // unknown radix: decimal
        {Num(255L), 0, "255"},
        {Num(long(INT64_MIN)), 10, "-9223372036854775808"},
        {Num(long(INT64_MIN)), 16, "-8000000000000000"},
        {Num(long(INT64_MAX)), 10, "9223372036854775807"},
        {Num(std::numeric_limits<double>::quiet_NaN()), 10, "NaN"},
        {Num(std::numeric_limits<double>::infinity()), 16, "Infinity"},
        {Num(-std::numeric_limits<double>::infinity()), 10, "-Infinity"},
        {Num(9223372036854775808.0), 10, "9223372036854775808"},  // 2^63
        {Num(-big), 10, "-1180591620717411303424"},
        {Num(big), 16, "400000000000000000"},
        {Num(1e20), 16, "56bc75e2d63100000"},
        {Num(-1e20), 10, "-100000000000000000000"},
    };
    // Fractions are cut toward zero and -0.5 prints 0, not -0; only radix 16 changes the base;
    // INT64_MIN and values past 2^63 print in full, 2^70 in hex being 4 and seventeen zeros since
    // 70 = 4 x 17 + 2.
    for (const Case& c : cases) EXPECT_EQ(s(c.n.toString(c.radix)), c.want) << c.want;
    std::string h = s(Num(1e300).toString(16));
    // 1e300 is just under 2^997, so it needs 997 bits, which is 250 hex digits.
    EXPECT_EQ(h.size(), 250u);
    EXPECT_EQ(h.substr(0, 8), "17e43c88");
}

TEST(JstTypes, Codes) {
    // Each wrapper reports a fixed code whatever it holds: a default Array and a File named x
    // alike.
    EXPECT_EQ(Arr().getType(), 1);
    EXPECT_EQ(Num().getType(), 2);
    EXPECT_EQ(Str().getType(), 3);
    EXPECT_EQ(_JST::File<>("x").getType(), 4);
    EXPECT_EQ(_JST::Folder<>("x").getType(), 5);
}
