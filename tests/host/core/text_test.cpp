// Text from files and command lines: UTF-8 and UTF-16, and the user's text as
// messages show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/Text.h"

namespace {

// Malformed UTF-8 is not valid, and each of its bytes that starts no
// well-formed sequence becomes one U+FFFD.
TEST(Utf8, MalformedSequencesAreRefusedByteByByte) {
    struct Case {
        const char* what;
        std::string bytes;
        long replaced;
    } const cases[] = {
        {"stray continuation byte", "a\x80z", 1},
        {"lead byte at the end", "a\xC3", 1},
        {"three-byte form cut short", "\xE2\x82", 2},
        {"four-byte form cut short by ASCII", "\xF0\x9F\x98z", 3},
        {"overlong '/' in two bytes", "\xC0\xAF", 2},
        {"overlong NUL in three bytes", "\xE0\x80\x80", 3},
        {"overlong in four bytes", "\xF0\x82\x82\xAC", 4},
        {"high surrogate", "\xED\xA0\x80", 3},
        {"low surrogate", "\xED\xBF\xBF", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 4},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", 5},
        {"FE and FF", "\xFE\xFF", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(vhost::validUtf8(c.bytes));
        const std::u16string u = vhost::utf16(c.bytes);
        EXPECT_EQ(std::count(u.begin(), u.end(), u'\uFFFD'), c.replaced);
    }
}

// The edges of each length of sequence are well-formed, and survive the way
// to UTF-16 and back unchanged.
TEST(Utf8, EveryLengthUpToItsEdgesRoundTrips) {
    struct Case {
        std::string bytes;
        std::u16string units;
    } const cases[] = {
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\x7F", u"\u007F"},
        {"\xC2\x80", u"\u0080"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xED\x9F\xBF", u"\uD7FF"},
        {"\xEE\x80\x80", u"\uE000"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"Ca\xC3\xA9 \xF0\x9F\x98\x80", u"Ca\u00E9 \U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_TRUE(vhost::validUtf8(c.bytes));
        EXPECT_EQ(vhost::utf16(c.bytes), c.units);
        EXPECT_EQ(vhost::utf8(c.units), c.bytes);
    }
}

// A surrogate without its partner is no character: it becomes U+FFFD.
TEST(Utf16, LoneSurrogatesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(vhost::utf8(std::u16string(1, char16_t(0xD83D))), fffd);
    EXPECT_EQ(vhost::utf8(std::u16string(1, char16_t(0xDE00)) + u"x"), fffd + "x");
    EXPECT_EQ(vhost::utf8(std::u16string{char16_t(0xDE00), char16_t(0xD83D)}), fffd + fffd);
    EXPECT_EQ(vhost::utf8(std::u16string{char16_t(0xD83D), u'a', char16_t(0xDE00)}), fffd + "a" + fffd);
}

// A message stays on one line whatever the user's text holds.
TEST(Messages, ControlCharactersAndStrayBytesAreWrittenOut) {
    EXPECT_EQ(vhost::oneLine("a\nb\tc\rd\x01\x7F" "e"), "a\\nb\\tc\\u000Dd\\u0001\\u007Fe");
    EXPECT_EQ(vhost::oneLine(std::string("x\0y", 3)), "x\\u0000y");
    EXPECT_EQ(vhost::oneLine("\xFF\xC3(\xC3\xA9"), "\\xFF\\xC3(\xC3\xA9");
    EXPECT_EQ(vhost::oneLine("say \"hi\" \\"), "say \"hi\" \\");  // no quotes around it to close
}

// Quoted text escapes its quotes and is cut after kQuotedChars characters,
// never inside one, with its whole length in bytes.
TEST(Messages, QuotedTextIsEscapedAndCutAtACharacter) {
    EXPECT_EQ(vhost::quoted("a \"b\" \\ c\n"), "\"a \\\"b\\\" \\\\ c\\n\"");
    std::string e80, e81;
    for (size_t i = 0; i < vhost::kQuotedChars; ++i) e80 += "\xC3\xA9";
    e81 = e80 + "\xC3\xA9";
    EXPECT_EQ(vhost::quoted(e80), "\"" + e80 + "\"");
    EXPECT_EQ(vhost::quoted(e81), "\"" + e80 + "\xE2\x80\xA6\" (162 bytes)");
    const std::string stray(100, '\xFF');  // a stray byte counts as one character
    std::string shown;
    for (size_t i = 0; i < vhost::kQuotedChars; ++i) shown += "\\xFF";
    EXPECT_EQ(vhost::quoted(stray), "\"" + shown + "\xE2\x80\xA6\" (100 bytes)");
}

// Bare text is quoted only where it could not be seen otherwise, or would
// read as the end of what a message names.
TEST(Messages, BareTextIsQuotedWhenEmptyLongOrHoldingTheSeparator) {
    EXPECT_EQ(vhost::bare(""), "\"\"");
    EXPECT_EQ(vhost::bare(": 1"), "\": 1\"");
    EXPECT_EQ(vhost::bare("a:b"), "a:b");
    EXPECT_EQ(vhost::bare("layers[2].name"), "layers[2].name");
    EXPECT_EQ(vhost::bare("a\tb"), "a\\tb");
    const std::string longKey(vhost::kQuotedChars + 1, 'k');
    EXPECT_EQ(vhost::bare(longKey), vhost::quoted(longKey));
}

// One form of number for options and scene files: JSON's, whole numbers in
// digits alone, and only values a double holds; too small and too large told
// apart whether an exponent says so or the digits do.
TEST(Numbers, AreWrittenAsJsonWritesThemAndHeldByADouble) {
    using vhost::NumberForm;
    const char* const toZero = "is not 0 but rounds to 0 as a double";
    const char* const tooLarge = "is beyond the largest double";
    const std::string tinyDigits = "0." + std::string(400, '0') + "1", hugeDigits = "1" + std::string(400, '0');
    const struct Case {
        std::string text;
        bool whole, real;       // taken as a whole number, as a real one
        double value;
        const char* unheld;     // why a double cannot hold it, or null
    } cases[] = {
        {"0", true, true, 0, nullptr},
        {"-0", true, true, 0, nullptr},
        {"16", true, true, 16, nullptr},
        {"-12", true, true, -12, nullptr},
        {"16.0", false, true, 16, nullptr},
        {"3.2e1", false, true, 32, nullptr},
        {"2E+0", false, true, 2, nullptr},
        {"5e-1", false, true, 0.5, nullptr},
        {"1e-310", false, true, 1e-310, nullptr},
        {"0e-99999999999999999999", false, true, 0, nullptr},
        {"0.000e400", false, true, 0, nullptr},
        {"1e-400", false, false, 0, toZero},
        {"-1E-99999999999999999999", false, false, 0, toZero},
        {tinyDigits, false, false, 0, toZero},
        {"1e400", false, false, 0, tooLarge},
        {"0.0001e310", false, true, 1e306, nullptr},
        {"0.01e-322", false, false, 0, toZero},
        {hugeDigits, false, false, 0, tooLarge},
        {hugeDigits + "e-300", false, true, 1e100, nullptr},
        {"+4", false, false, 0, nullptr},
        {"04", false, false, 0, nullptr},
        {".5", false, false, 0, nullptr},
        {"5.", false, false, 0, nullptr},
        {"1e", false, false, 0, nullptr},
        {"1e+", false, false, 0, nullptr},
        {"-", false, false, 0, nullptr},
        {"", false, false, 0, nullptr},
        {" 1", false, false, 0, nullptr},
        {"1 ", false, false, 0, nullptr},
        {"0x10", false, false, 0, nullptr},
        {"inf", false, false, 0, nullptr},
        {"nan", false, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        for (const NumberForm form : {NumberForm::Whole, NumberForm::Real}) {
            double v = -1;
            const char* unheld = "not set";
            const bool taken = vhost::decimalNumber(c.text, form, &v, &unheld);
            EXPECT_EQ(taken, form == NumberForm::Whole ? c.whole : c.real);
            if (taken) {
                EXPECT_EQ(v, c.value);
            }
            // a whole number's form is checked first: an exponent is wrong whatever its value
            const bool formWrong = form == NumberForm::Whole && c.text.find_first_of(".eE") != std::string::npos;
            EXPECT_STREQ(formWrong ? nullptr : c.unheld, unheld);
        }
    }
}

}  // namespace
