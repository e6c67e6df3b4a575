// Text the host takes from files and command lines: UTF-8 and UTF-16, and
// the user's text as messages show it.
#pragma once

#include <cstddef>
#include <string>

namespace vhost {

// UTF-8 <-> UTF-16; invalid sequences become U+FFFD.
std::u16string utf16(const std::string& utf8);
std::string utf8(const std::u16string& utf16);

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF. Such text survives utf16().
bool validUtf8(const std::string& text);

// Numbers, on command lines as in scene files, are written as JSON writes
// them: an optional minus, digits without a leading zero, then an optional
// fraction and exponent, which a whole number has neither of (no '+', bare
// point, spaces, hex, "inf" or "nan"). A double must hold the value: one
// beyond the largest, or one that is not 0 yet rounds to 0, is refused.
enum class NumberForm { Whole, Real };

// The number at the start of [begin, end).
struct DecimalNumber {
    size_t length = 0;             // its characters; 0: no number starts there
    bool whole = false;            // digits alone
    double value = 0;              // when held
    const char* unheld = nullptr;  // why a double cannot hold it, as "is ..."
};
DecimalNumber scanDecimal(const char* begin, const char* end);

// The whole text as one number of that form, held by a double. False when it
// is not; `unheld` then says why, when the text is such a number but the
// value is one a double cannot hold.
bool decimalNumber(const std::string& text, NumberForm form, double* value, const char** unheld = nullptr);

// The characters a quoted text shows before it is cut.
constexpr size_t kQuotedChars = 80;

// A message on one line: control characters are written as \n, \t or
// \u00XX, bytes that are not UTF-8 as \xXX.
std::string oneLine(const std::string& message);

// The user's text in a message: in double quotes, on one line (as oneLine,
// with \" and \\), and cut after kQuotedChars characters, with its length:
// "abc…" (5242880 bytes).
std::string quoted(const std::string& text);

// The user's text where a message shows it without quotes (a key in a path,
// an option): on one line, and quoted as above when it is empty, longer than
// kQuotedChars bytes or holds ": ", which parts a message from what it names.
std::string bare(const std::string& text);

}  // namespace vhost
