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

// A decimal number written out whole: an optional sign, digits with an
// optional point, an optional exponent; no spaces, hex, "inf" or "nan".
// False when the text is anything else or its value is beyond a double.
bool decimalNumber(const std::string& text, double* value);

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
