#include "ExpressionText.h"

#include <cstring>

namespace {
void appendUnicodeEscape(std::string& out, unsigned code) {
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
}
}  // namespace

std::string ControlLayerExpression(const char* name, bool utf8Names) {
    std::string out = "try{length(thisComp.layer(\"";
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
    out += "\").toWorld([1,1,1]));}catch(e){value;}\n";
    return out;
}

bool WholeLayerName8(const char* name8, const char16_t* name16, size_t bufferSize, bool utf8Names) {
    constexpr size_t kWidestCharacter = 4;  // bytes: UTF-8, and the widest code pages
    const size_t n = std::strlen(name8 ? name8 : "");
    if (n + kWidestCharacter < bufferSize) return true;  // a cut name would have taken more
    size_t utf8 = 0, characters = 0;  // a lone surrogate is U+FFFD
    for (const char16_t* p = name16 ? name16 : u""; *p; ++p, ++characters) {
        const char16_t c = *p;
        if (c < 0x80) utf8 += 1;
        else if (c < 0x800) utf8 += 2;
        else if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) utf8 += 4, ++p;
        else utf8 += 3;
    }
    return utf8Names ? n == utf8 : n >= characters;
}
