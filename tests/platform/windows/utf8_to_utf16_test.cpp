// The debugger output's UTF-8 to UTF-16 conversion, unit by unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utf8ToUtf16.h"

namespace {

std::vector<unsigned> units(const Utf16String& s) { return std::vector<unsigned>(s.begin(), s.end()); }

std::string hex(const std::string& bytes) {
    std::string r;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        r += b;
    }
    return r;
}

struct Case {
    std::string in;
    std::vector<unsigned> out;
    int count;
};

class Utf8ToUtf16Cases : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8ToUtf16Cases, ConvertsAndCounts) {
    const Case& c = GetParam();
    // exactly as long as the text: nothing after it to read by mistake
    const std::string in(c.in.data(), c.in.size());
    Utf16String out = Utf16String(3, Utf16String::value_type('z'));  // cleared first
    EXPECT_EQ(utf8ToUtf16(in, out), c.count) << hex(c.in);
    EXPECT_EQ(units(out), c.out) << hex(c.in);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8ToUtf16Cases,
    ::testing::Values(
        Case{"\x41\xC3\xA9\x42", {0x41, 0xE9, 0x42}, 3},
        Case{"\xE2\x82\xAC", {0x20AC}, 1},
        Case{"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, 1},       // one surrogate pair
        Case{"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}, 1},       // U+10FFFF, the last one UTF-16 holds
        Case{"\x80", {}, 0}, Case{"\xFE", {}, 0}, Case{"\xFF", {}, 0},
        Case{"A\x80\xFE" "B\xFF", {0x41, 0x42}, 2},           // skipped, not counted
        Case{std::string("\xC0\x80", 2), {}, 1},              // over-long zero: nothing, counted
        Case{std::string("a\0b", 3), {0x61, 0x62}, 3},        // a plain zero likewise
        Case{"", {}, 0},
        Case{"\xED\xA0\x80", {0xD800}, 1},                    // encoded surrogate passes through
        Case{"\xC3\x28", {0xE8}, 1},                          // continuation taken for its low bits
        // cut off by the end of the text: the rest is not read
        Case{"A\xE2\x82", {0x41}, 1}, Case{"AB\xC3", {0x41, 0x42}, 2}, Case{"\xF0\x9F\x98", {}, 0},
        Case{"\xFD\xBF", {}, 0},
        // beyond U+10FFFF: the replacement character, not a wrapped surrogate
        Case{"\xF4\x90\x80\x80", {0xFFFD}, 1}, Case{"\xF7\xBF\xBF\xBF", {0xFFFD}, 1},
        Case{"\xF8\x88\x80\x80\x80", {0xFFFD}, 1}, Case{"\xFD\xBF\xBF\xBF\xBF\xBF" "A", {0xFFFD, 0x41}, 2}));

TEST(Utf8SequenceLength, ByLeadBytePattern) {
    const struct {
        unsigned lead;
        int len;
    } cases[] = {{0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
                 {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, -1},
                 {0xFF, -1}};
    for (const auto& c : cases) EXPECT_EQ(utf8SequenceLength(static_cast<uint8_t>(c.lead)), c.len) << c.lead;
}

}  // namespace
