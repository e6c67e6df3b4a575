/*
 * Turns UTF-8 bytes into UTF-16 units for debugger output. utf8SequenceLength reads a lead byte to
 * find how long its sequence is. utf8ToUtf16 uses that length to decode one code point at a time,
 * then appends either one unit or a surrogate pair.
 */
#include "Utf8ToUtf16.h"

int utf8SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return -1;
}

int utf8ToUtf16(const std::string& in, Utf16String& out) {
    using Unit = Utf16String::value_type;
    out.clear();
    int count = 0;
    const size_t n = in.size();
    size_t p = 0;
    while (p < n) {
        const int len = utf8SequenceLength(static_cast<uint8_t>(in[p]));
        if (len <= 0) {
            ++p;
            continue;
        }
        const size_t L = static_cast<size_t>(len);
        // A sequence cut off by the end: its continuation bytes are not there to read.
        if (L > n - p) break;
        uint32_t c;
        if (L == 1) {
            c = static_cast<uint8_t>(in[p]);
        } else {
            // The mask keeps the lead byte's payload bits, and each continuation byte adds six
            // more. For example, E2 82 AC gives (0x2 << 12) | (0x02 << 6) | 0x2C = 0x20AC. Five-
            // and six-byte sequences decode above 0x10FFFF and end up as U+FFFD.
            c = (static_cast<uint8_t>(in[p]) & (0xFFu >> (L + 1))) << (6 * (L - 1));
            for (size_t k = 1; k < L; ++k) c |= (static_cast<uint8_t>(in[p + k]) & 0x3Fu) << (6 * (L - 1 - k));
        }
        // A decoded 0 appends nothing (the text goes out NUL-terminated) but counts.
        if (c != 0) {
            if (c < 0x10000) {
                out.push_back(static_cast<Unit>(c));
            } else if (c <= 0x10FFFF) {
                // Splits the value above 0x10000 into a high and a low surrogate. For example,
                // 0x1F600 gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
                out.push_back(static_cast<Unit>(0xD800 + ((c - 0x10000) >> 10)));
                out.push_back(static_cast<Unit>(0xDC00 + (c & 0x3FF)));
            } else {
                out.push_back(static_cast<Unit>(0xFFFD));  // beyond UTF-16
            }
        }
        ++count;
        p += L;
    }
    return count;
}
