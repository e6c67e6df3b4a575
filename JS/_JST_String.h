// Script-style string: bytes in the platform's 8-bit text, nothing decoded.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstring>

#include "_JST_Object.h"

namespace _JST {

template <template <class> class A>
class String : public Object {
public:
    String() = default;
    String(const char* text) : str(text) {}
    String(const char* bytes, size_t length) : str(bytes, length) {}
    String(const String&) = default;
    String(String&&) = default;
    String& operator=(const String&) = default;
    String& operator=(String&&) = default;
    virtual ~String() = default;

    virtual int getType() const { return kString; }

    String& operator=(const char* text) {
        str = text;
        return *this;
    }
    String& operator+=(const char* text) {
        str += text;
        return *this;
    }
    String& operator+=(const String& other) {
        str += other.str;
        return *this;
    }
    String operator+(const String& other) const {
        String r(*this);
        r.str += other.str;
        return r;
    }
    String operator+(const Number<A>& n) const;  // appends toString(10)

    // The text counts up to its NUL; this string's bytes all count.
    bool operator==(const char* text) const {
        size_t n = std::strlen(text);
        return str.size() == n && std::memcmp(str.data(), text, n) == 0;
    }

    size_t length() const { return str.size(); }
    const char* c_str() const { return str.c_str(); }

    // end 0 means the length; end below start gives the empty string (no swap).
    String substring(size_t start, size_t end) const {
        size_t n = str.size();
        if (end == 0 || end > n) end = n;
        if (end <= start || start >= n) return String();
        return String(str.data() + start, end - start);
    }

    // The pattern counts up to its first NUL. -1 (all bits) when not found.
    size_t indexOf(const String& pattern, size_t from) const {
        if (from > str.size()) return size_t(-1);
        const char* p = pattern.str.c_str();
        size_t n = std::strlen(p);
        if (n == 0) return from;
        size_t i = str.find(p, from, n);
        return i == _string<A>::npos ? size_t(-1) : i;
    }

    // One piece more than there are separators. An empty separator gives one
    // piece per byte (none for the empty string). limit does not shorten.
    Array<A> split(const String& separator, size_t limit) const;

    String toUpperCase() const { return mapped(true); }
    String toLowerCase() const { return mapped(false); }

    _string<A> str;

private:
    // ASCII letters only: bytes with the high bit set stay whatever the locale.
    String mapped(bool upper) const {
        String r;
        r.str.reserve(str.size());
        for (char c : str) {
            unsigned char b = static_cast<unsigned char>(c);
            if (b == 0) continue;
            if (b < 0x80) b = static_cast<unsigned char>(upper ? std::toupper(b) : std::tolower(b));
            r.str.push_back(static_cast<char>(b));
        }
        return r;
    }
};

template <template <class> class A>
String<A> operator+(const char* text, const String<A>& s) {
    String<A> r(text);
    r.str += s.str;
    return r;
}

}  // namespace _JST

#include "_JST_Array.h"
#include "_JST_Number.h"

namespace _JST {

template <template <class> class A>
Array<A> String<A>::split(const String& separator, size_t /*limit*/) const {
    Array<A> r;
    // The separator counts up to its NUL, as indexOf matches it.
    const size_t sepLen = std::strlen(separator.str.c_str());
    if (sepLen == 0) {
        for (size_t i = 0; i < str.size(); ++i) r.push(String(str.data() + i, 1));
        return r;
    }
    size_t pos = 0;
    for (;;) {
        size_t i = indexOf(separator, pos);
        if (i == size_t(-1)) {
            r.push(String(str.data() + pos, str.size() - pos));
            return r;
        }
        r.push(String(str.data() + pos, i - pos));
        pos = i + sepLen;
    }
}

template <template <class> class A>
String<A> String<A>::operator+(const Number<A>& n) const {
    return *this + n.toString(10);
}

}  // namespace _JST
