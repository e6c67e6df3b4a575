// Script-style number: no value, an integer or a double.
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "_JST_String.h"

namespace _JST {

template <template <class> class A>
class Number : public Object {
public:
    union _Number {
        _Number(int64_t v) : i(v) {}
        _Number(double v) : d(v) {}
        int64_t i;
        double d;
    };

    Number() : kind(0), value(int64_t(0)) {}
    Number(long v) : kind(1), value(int64_t(v)) {}
    Number(double v) : kind(2), value(v) {}
    virtual ~Number() {}

    virtual int getType() const { return kNumber; }

    // Radix 16 prints lower-case hex without prefix; any other radix prints
    // decimal. A double is truncated toward zero; NaN and the infinities print
    // as the scripting language does, and doubles beyond 64 bits print exactly.
    String<A> toString(size_t radix) const {
        const bool hex = radix == 16;
        bool negative = false;
        uint64_t magnitude = 0;
        if (kind == 1) {
            negative = value.i < 0;
            magnitude = negative ? 0 - static_cast<uint64_t>(value.i) : static_cast<uint64_t>(value.i);
        } else if (kind == 2) {
            double d = value.d;
            if (std::isnan(d)) return String<A>("NaN");
            if (std::isinf(d)) return String<A>(d < 0 ? "-Infinity" : "Infinity");
            d = std::trunc(d);
            negative = d < 0;
            double m = std::fabs(d);
            if (m >= 18446744073709551616.0) return bigText(m, negative, hex);  // 2^64
            magnitude = static_cast<uint64_t>(m);
        }
        char buf[24];
        std::snprintf(buf, sizeof buf, hex ? "%" PRIx64 : "%" PRIu64, magnitude);
        String<A> r(negative ? "-" : "");
        r += buf;
        return r;
    }

    int kind;
    _Number value;

private:
    // m is a whole number of at least 2^64.
    static String<A> bigText(double m, bool negative, bool hex) {
        String<A> r;
        if (hex) {
            // Exact: for a whole double, m - digit and the division by 16
            // both give whole doubles without rounding.
            while (m >= 1) {
                double digit = std::fmod(m, 16.0);
                r.str.push_back("0123456789abcdef"[static_cast<int>(digit)]);
                m = (m - digit) / 16.0;
            }
            r.str.assign(r.str.rbegin(), r.str.rend());
        } else {
            char buf[400];  // the largest double has 309 digits
            std::snprintf(buf, sizeof buf, "%.0f", m);
            r.str = buf;
        }
        return negative ? String<A>("-") + r : r;
    }
};

}  // namespace _JST
