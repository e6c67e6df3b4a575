#include "formats/DeflateScan.h"

#include <algorithm>
#include <cstring>

namespace vhost {

namespace {

// A table entry: the bits a symbol takes (its code, and a length's or a
// distance's extra bits) in the low byte, what it is above. A literal's entry
// is its bits alone, so that the common case is one comparison.
constexpr uint16_t kLiteral = 0, kLength = 1u << 8, kEnd = 2u << 8, kDistance = 3u << 8, kLong = 4u << 8,
                   kBad = 5u << 8, kKind = 0xFF00;

constexpr int kMaxBits = 15;
constexpr int kLitRoot = 11, kDistRoot = 8, kPreRoot = 7;
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kPrecodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The most literal/length and distance codes zlib takes in a block's header.
constexpr int kMostLitCodes = 286, kMostDistCodes = 30;

uint16_t litEntry(int s, int bits) {
    if (s < 256) return static_cast<uint16_t>(kLiteral | bits);
    if (s == 256) return static_cast<uint16_t>(kEnd | bits);
    if (s < 257 + 29) return static_cast<uint16_t>(kLength | (bits + kLengthExtra[s - 257]));
    return kBad;  // 286 and 287 of the fixed code: zlib has no length for them
}
uint16_t distEntry(int s, int bits) {
    return s < 30 ? static_cast<uint16_t>(kDistance | (bits + kDistanceExtra[s])) : kBad;
}
uint16_t precodeEntry(int s, int bits) { return static_cast<uint16_t>(s << 8 | bits); }

// A canonical code: a table of its first `root` bits, and for longer codes
// what a bit-by-bit decode needs.
struct Code {
    int root = 0;
    uint16_t table[1 << kLitRoot];
    uint16_t count[kMaxBits + 1];
    uint16_t sorted[288];  // the symbols by code length, then value
    uint16_t entry[288];   // by symbol
};

// Builds c from n code lengths as zlib does: an over-subscribed code is
// refused, and an incomplete one too unless `mayBeShort` and it has no code
// or a single one of 1 bit, whose other half stays bad.
bool build(const uint8_t* lens, int n, int root, bool mayBeShort, uint16_t (*entryOf)(int, int), Code& c) {
    uint16_t count[kMaxBits + 1] = {};
    for (int s = 0; s < n; ++s) ++count[lens[s]];
    count[0] = 0;
    int left = 1, used = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - count[len];
        if (left < 0) return false;
        used += count[len];
    }
    if (left > 0 && (!mayBeShort || used > 1 || (used == 1 && count[1] != 1))) return false;
    c.root = root;
    std::memcpy(c.count, count, sizeof count);
    uint16_t offset[kMaxBits + 2] = {};
    for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + count[len]);
    for (int s = 0; s < n; ++s)
        if (lens[s]) c.sorted[offset[lens[s]]++] = static_cast<uint16_t>(s);
    std::fill(c.table, c.table + (1 << root), kBad);
    unsigned code = 0;
    for (int len = 1, k = 0; len <= kMaxBits; ++len, code <<= 1)
        for (int i = 0; i < count[len]; ++i, ++code, ++k) {
            const int s = c.sorted[k];
            c.entry[s] = entryOf(s, len);
            unsigned reversed = 0;  // the stream sends a code's first bit lowest
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            if (len <= root) {
                for (unsigned r = reversed; r < (1u << root); r += 1u << len) c.table[r] = c.entry[s];
            } else {
                c.table[reversed & ((1u << root) - 1)] = kLong;
            }
        }
    return true;
}

// The entry of a code longer than the table's root, decoded bit by bit from
// the low bits of `bits` (at least 15 there); kBad for a code not in use.
uint16_t decodeLong(const Code& c, uint64_t bits) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        code |= static_cast<int>((bits >> (len - 1)) & 1);
        const int count = c.count[len];
        if (code - first < count) return c.entry[c.sorted[index + code - first]];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return kBad;
}

// The stream's bits, lowest first, read ahead into a 64-bit buffer: never
// past the end, which reads as zeros counted in `padded`.
struct Bits {
    const uint8_t* p;
    const uint8_t* end;
    uint64_t buf = 0;
    unsigned have = 0;
    unsigned padded = 0;

    // At least 56 bits; false when they would run more than 8 bytes past
    // the end (so the stream is cut off).
    bool refill() {
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            w = __builtin_bswap64(w);
#endif
            buf |= w << have;
            p += (63 - have) >> 3;
            have |= 56;
            return true;
        }
        while (have < 56) {
            if (p < end) buf |= uint64_t{*p++} << have;
            else ++padded;
            have += 8;
        }
        return padded <= 8;
    }
    void drop(unsigned n) {
        buf >>= n;
        have -= n;
    }
    unsigned take(unsigned n) {
        const unsigned v = static_cast<unsigned>(buf & ((uint64_t{1} << n) - 1));
        drop(n);
        return v;
    }
    // whether a bit past the end was taken
    bool cut() const { return padded * 8 > have; }
};

// A block's symbols up to its end: false at a code not in use, a distance
// code where there is none, or the end of the stream.
bool scanSymbols(Bits& stream, const Code& lit, const Code& dist) {
    Bits b = stream;  // a copy of its own stays in registers: the stream's bytes could alias it
    auto leave = [&](bool ok) {
        stream = b;
        return ok;
    };
    const uint64_t litMask = (uint64_t{1} << lit.root) - 1, distMask = (uint64_t{1} << dist.root) - 1;
    for (;;) {
        if (!b.refill()) return leave(false);
        // up to four literals of the table per refill: 44 bits at most
        uint16_t e = lit.table[b.buf & litMask];
        if (e < 256) {
            b.drop(e);
            e = lit.table[b.buf & litMask];
            if (e < 256) {
                b.drop(e);
                e = lit.table[b.buf & litMask];
                if (e < 256) {
                    b.drop(e);
                    e = lit.table[b.buf & litMask];
                    if (e < 256) {
                        b.drop(e);
                        continue;
                    }
                }
            }
        }
        // a length and its distance take 48 bits at most
        if (b.have < 48 && !b.refill()) return leave(false);
        if ((e & kKind) == kLong) e = decodeLong(lit, b.buf);
        const uint16_t kind = e & kKind;
        b.drop(e & 0xFF);
        if (kind == kLiteral) continue;
        if (kind == kEnd) return leave(true);
        if (kind != kLength) return leave(false);
        uint16_t d = dist.table[b.buf & distMask];
        if ((d & kKind) == kLong) d = decodeLong(dist, b.buf);
        if ((d & kKind) != kDistance) return leave(false);
        b.drop(d & 0xFF);
    }
}

// A dynamic block's header read and its codes built, as zlib would.
bool readCodes(Bits& b, Code& lit, Code& dist, Code& pre) {
    if (!b.refill()) return false;
    const int nlit = 257 + static_cast<int>(b.take(5)), ndist = 1 + static_cast<int>(b.take(5));
    const int npre = 4 + static_cast<int>(b.take(4));
    if (nlit > kMostLitCodes || ndist > kMostDistCodes) return false;
    uint8_t preLens[19] = {};
    for (int i = 0; i < npre; ++i) {
        if (b.have < 3 && !b.refill()) return false;
        preLens[kPrecodeOrder[i]] = static_cast<uint8_t>(b.take(3));
    }
    if (!build(preLens, 19, kPreRoot, false, precodeEntry, pre)) return false;
    uint8_t lens[kMostLitCodes + kMostDistCodes];
    const int total = nlit + ndist;
    for (int i = 0; i < total;) {
        // a code-length code (7 bits at most) and its extra bits (7)
        if (b.have < 14 && !b.refill()) return false;
        const uint16_t e = pre.table[b.buf & ((1u << kPreRoot) - 1)];
        b.drop(e & 0xFF);
        const int s = e >> 8;
        if (s < 16) {
            lens[i++] = static_cast<uint8_t>(s);
            continue;
        }
        uint8_t value = 0;
        int repeat;
        if (s == 16) {
            if (i == 0) return false;
            value = lens[i - 1];
            repeat = 3 + static_cast<int>(b.take(2));
        } else if (s == 17) {
            repeat = 3 + static_cast<int>(b.take(3));
        } else {
            repeat = 11 + static_cast<int>(b.take(7));
        }
        if (repeat > total - i) return false;  // zlib refuses a repeat past the lengths' count
        std::memset(lens + i, value, static_cast<size_t>(repeat));
        i += repeat;
    }
    if (lens[256] == 0) return false;  // no end of block
    return build(lens, nlit, kLitRoot, true, litEntry, lit) && build(lens + nlit, ndist, kDistRoot, true, distEntry, dist);
}

struct FixedCodes {
    Code lit, dist;
    FixedCodes() {
        uint8_t lens[288];
        std::fill(lens, lens + 144, uint8_t{8});
        std::fill(lens + 144, lens + 256, uint8_t{9});
        std::fill(lens + 256, lens + 280, uint8_t{7});
        std::fill(lens + 280, lens + 288, uint8_t{8});
        build(lens, 288, kLitRoot, false, litEntry, lit);
        std::fill(lens, lens + 32, uint8_t{5});
        build(lens, 32, kDistRoot, false, distEntry, dist);
    }
};

}  // namespace

bool zlibTakesDeflate(const uint8_t* p, size_t n) {
    static const FixedCodes fixed;
    Bits b{p, p + n};
    Code lit, dist, pre;
    for (bool last = false; !last;) {
        if (!b.refill()) return false;
        last = b.take(1) != 0;
        const unsigned type = b.take(2);
        if (type == 0) {
            b.drop(b.have & 7);  // to a byte boundary
            const unsigned len = b.take(16), nlen = b.take(16);
            if (len != (~nlen & 0xFFFFu) || b.cut()) return false;
            size_t rest = len;
            for (; rest > 0 && b.have >= 8; --rest) b.drop(8);
            if (rest > 0) {
                // the buffer is empty: on from the stream itself
                if (static_cast<size_t>(b.end - b.p) < rest) return false;
                b.p += rest;
                b.buf = 0;
            }
        } else if (type == 1) {
            if (!scanSymbols(b, fixed.lit, fixed.dist)) return false;
        } else if (type == 2) {
            if (!readCodes(b, lit, dist, pre) || !scanSymbols(b, lit, dist)) return false;
        } else {
            return false;
        }
        if (b.cut()) return false;
    }
    return true;
}

}  // namespace vhost
