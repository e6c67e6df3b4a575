/*
 * Converts between UTF-8 and UTF-16, checks UTF-8, reads numbers written as JSON writes them, and
 * shows user text in messages. Every reader of UTF-8 goes through decode, which accepts one
 * well-formed sequence at a time. Where decode refuses, utf16, appendShown and quoted step one
 * byte forward, so each stray byte becomes one U+FFFD or one \xXX. oneLine and quoted share
 * appendShown and differ only in escaping quotes and in cutting, and bare picks one of the two.
 * decimalNumber applies scanDecimal to a whole string.
 */
#include "core/Text.h"

#include <charconv>
#include <system_error>

namespace vhost {

namespace {

// The well-formed UTF-8 sequence at s[i]: its length and code point; 0 when
// the bytes there are not one.
size_t decode(const std::string& s, size_t i, char32_t* cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        *cp = c & 0x1F;
        extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
        *cp = c & 0x0F;
        extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
        *cp = c & 0x07;
        extra = 3;
    } else {
        return 0;
    }
    // The extra continuation bytes sit at i+1..i+extra, so the last of them must lie below size. A
    // lead byte at the very end fails here before anything past the text is read.
    if (i + extra >= s.size()) return 0;  // continuation bytes missing
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        *cp = (*cp << 6) | (cc & 0x3F);
    }
    static const char32_t minFor[4] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms are refused by the smallest code point each length may carry: C0 80 decodes
    // to 0, which is below 0x80, so it gives 0.
    if (*cp < minFor[extra] || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
    return extra + 1;
}

// Appends s[i, i + n) as messages show it: control characters and bytes that
// are not UTF-8 escaped, and in quotes also the quote and the backslash.
void appendShown(std::string& out, const std::string& s, size_t i, size_t end, bool inQuotes) {
    static const char hex[] = "0123456789ABCDEF";
    while (i < end) {
        char32_t cp;
        const size_t n = decode(s, i, &cp);
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (n == 0) {
            // A refused byte is shown alone and the scan resumes at the next byte, so a cut
            // sequence shows each of its bytes.
            out += std::string("\\x") + hex[b >> 4] + hex[b & 15];
            ++i;
            continue;
        }
        if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp < 0x20 || cp == 0x7F) {
            out += std::string("\\u00") + hex[b >> 4] + hex[b & 15];
        } else if (inQuotes && (cp == '"' || cp == '\\')) {
            out += '\\';
            out += static_cast<char>(cp);
        } else {
            out.append(s, i, n);
        }
        i += n;
    }
}

}  // namespace

std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        const size_t n = decode(s, i, &cp);
        if (n == 0) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += n;
        // U+1F600 becomes 0xF600 after the subtraction, which gives the pair D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A high surrogate joins only a low one right after it. Any other surrogate, alone or out
        // of order, becomes U+FFFD below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool validUtf8(const std::string& text) {
    char32_t cp;
    for (size_t i = 0, n; i < text.size(); i += n)
        if ((n = decode(text, i, &cp)) == 0) return false;
    return true;
}

DecimalNumber scanDecimal(const char* begin, const char* end) {
    DecimalNumber n;
    const char* p = begin;
    auto digits = [&] {
        const char* const from = p;
        while (p < end && *p >= '0' && *p <= '9') ++p;
        return p > from;
    };
    if (p < end && *p == '-') ++p;
    const char* const first = p;
    // A leading zero is allowed only alone: "0" and "0.5" pass, while "01" stops here with length
    // 0.
    if (!digits() || (*first == '0' && p - first > 1)) return n;
    n.whole = true;
    if (p < end && *p == '.') {
        ++p;
        // A point or an e with no digits after it leaves length at 0, so such text is refused
        // rather than read short.
        if (!digits()) return n;
        n.whole = false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (!digits()) return n;
        n.whole = false;
    }
    n.length = static_cast<size_t>(p - begin);
    // from_chars reads this form exactly, and says when the value is out of range
    const std::from_chars_result r = std::from_chars(begin, p, n.value);
    if (r.ec == std::errc::result_out_of_range) {
        // too small or too large: the power of ten of its first digit that is not 0 tells
        long long power = 0, exponent = 0;
        const char* q = first;
        while (q < p && (*q == '0' || *q == '.')) ++q;  // not all zeros: 0 is in range
        const char* point = first;
        while (point < p && *point >= '0' && *point <= '9') ++point;
        // This is the power of ten of the first digit that is not 0. In "0.01", q sits at index 3
        // and point at index 1, so power is -2. In "12e400", power is 1.
        power = q < point ? point - q - 1 : -(q - point);
        const char* e = point;
        while (e < p && *e != 'e' && *e != 'E') ++e;
        if (e < p) {
            const bool negative = e[1] == '-';
            // The loop stops growing at a billion, so a long exponent cannot overflow; from there
            // its sign alone decides.
            for (const char* d = e + 1 + (e[1] == '-' || e[1] == '+'); d < p && exponent < 1000000000; ++d)
                exponent = exponent * 10 + (*d - '0');
            if (negative) exponent = -exponent;
        }
        n.value = 0;
        n.unheld = power + exponent < 0 ? "is not 0 but rounds to 0 as a double" : "is beyond the largest double";
    }
    return n;
}

bool decimalNumber(const std::string& text, NumberForm form, double* value, const char** unheld) {
    const DecimalNumber n = scanDecimal(text.data(), text.data() + text.size());
    if (unheld) *unheld = nullptr;
    // The number must span the whole text: "12abc" scans 2 characters and is refused.
    if (n.length == 0 || n.length != text.size() || (form == NumberForm::Whole && !n.whole)) return false;
    if (n.unheld) {
        if (unheld) *unheld = n.unheld;
        return false;
    }
    *value = n.value;
    return true;
}

std::string oneLine(const std::string& message) {
    std::string out;
    appendShown(out, message, 0, message.size(), false);
    return out;
}

std::string quoted(const std::string& text) {
    // the end of the first kQuotedChars characters (a stray byte counts as one)
    size_t end = 0;
    char32_t cp;
    for (size_t chars = 0; end < text.size() && chars < kQuotedChars; ++chars) {
        const size_t n = decode(text, end, &cp);
        // A refused byte moves one place forward so the count still advances.
        end += n ? n : 1;
    }
    std::string out = "\"";
    appendShown(out, text, 0, end, true);
    if (end == text.size()) return out + "\"";
    // A cut text gets a mark before its closing quote, followed by its full size in bytes.
    return out + "\xE2\x80\xA6\" (" + std::to_string(text.size()) + " bytes)";
}

std::string bare(const std::string& text) {
    // ": " parts a message from what it names: text holding it would read as two
    const bool ambiguous = text.empty() || text.size() > kQuotedChars || text.find(": ") != std::string::npos;
    return ambiguous ? quoted(text) : oneLine(text);
}

}  // namespace vhost
