/*
 * Builds the expression text that reads a named layer's transform, and checks whether the host's
 * 8-bit layer name stands for the whole UTF-16 name. ControlLayerExpression escapes the name byte
 * by byte into one string literal and uses appendUnicodeEscape for control characters.
 * WholeLayerName8 compares lengths to detect a name the host cut. ExactLayerName8 first rejects
 * lone surrogates through strictUtf8, then either compares the UTF-8 encoding byte for byte or
 * falls back to WholeLayerName8 in a code page.
 */
#include "ExpressionText.h"

#include <cstring>

namespace {
void appendUnicodeEscape(std::string& out, unsigned code) {
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
}

bool highSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool lowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// `name16` in UTF-8; false at a lone surrogate, which UTF-8 cannot hold.
bool strictUtf8(const char16_t* p, std::string& out) {
    for (; *p; ++p) {
        unsigned c = *p;
        // A high surrogate followed by a low one becomes one code point, and both units are
        // consumed. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Reading
        // p[1] stays inside the string, since at worst it is the terminator.
        if (highSurrogate(*p) && lowSurrogate(p[1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00u);
            ++p;
        } else if (highSurrogate(*p) || lowSurrogate(*p)) {
            return false;
        }
        // Code points take 1, 2, 3 or 4 UTF-8 bytes by range; the lead byte's high bits mark the
        // count, and each continuation byte carries six bits.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}
}  // namespace

std::string ControlLayerExpression(const char* name, bool utf8Names) {
    std::string out = "try{length(thisComp.layer(\"";
    // A null name is taken as empty. Reading through unsigned char keeps bytes from 0x80 up above
    // the control range in the tests below.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : "");
    while (*p) {
        unsigned char c = *p;
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
            ++p;
        } else if (c < 0x20 || c == 0x7F) {
            appendUnicodeEscape(out, c);
            ++p;
        } else if (utf8Names && c == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {  // U+0080..U+009F
            appendUnicodeEscape(out, p[1]);
            p += 2;
        } else if (utf8Names && c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {  // U+2028, U+2029
            appendUnicodeEscape(out, p[2] == 0xA8 ? 0x2028u : 0x2029u);
            p += 3;
        } else {
            out += static_cast<char>(c);
            ++p;
        }
    }
    // The value is the length of the layer's point (1,1,1) in world space. Any thrown error, such
    // as a missing layer, falls back to the property's own value.
    out += "\").toWorld([1,1,1]));}catch(e){value;}\n";
    return out;
}

bool WholeLayerName8(const char* name8, const char16_t* name16, size_t bufferSize, bool utf8Names) {
    constexpr size_t kWidestCharacter = 4;  // bytes: UTF-8, and the widest code pages
    const size_t n = std::strlen(name8 ? name8 : "");
    // With bufferSize 32, a 27-byte name passes (27 + 4 < 32), because the host had room for at
    // least one more character. A 28-byte name goes on to the length test.
    if (n + kWidestCharacter < bufferSize) return true;  // a cut name would have taken more
    size_t utf8 = 0, characters = 0;  // a lone surrogate is U+FFFD
    // This counts both the UTF-8 length and the number of characters. A surrogate pair counts as 4
    // bytes and one character, and a lone surrogate as 3 bytes, the size of U+FFFD.
    for (const char16_t* p = name16 ? name16 : u""; *p; ++p, ++characters) {
        const char16_t c = *p;
        if (c < 0x80) utf8 += 1;
        else if (c < 0x800) utf8 += 2;
        else if (highSurrogate(c) && lowSurrogate(p[1])) utf8 += 4, ++p;
        else utf8 += 3;
    }
    // In UTF-8, a name whose UTF-8 form is 30 bytes but arrives as 28 was cut. In a code page
    // every character takes at least one byte, so fewer bytes than characters means a cut.
    return utf8Names ? n == utf8 : n >= characters;
}

bool ExactLayerName8(const char* name8, const char16_t* name16, size_t bufferSize, bool utf8Names) {
    std::string utf8;
    // A lone surrogate makes the name inexact in either encoding, before any length test.
    if (!strictUtf8(name16 ? name16 : u"", utf8)) return false;
    if (!utf8Names) return WholeLayerName8(name8, name16, bufferSize, false);
    return utf8 == (name8 ? name8 : "");
}
