// Growable array and NUL-terminated string in host memory.
//
// Growth is exact (one host block per growth, no spare capacity): contents are
// short (names, script texts, expressions, a handful of lights). Elements are
// plain values copied bit by bit. Memory the host refuses leaves the contents
// as they were and is kept as the container's first error, for its owner to
// read: the contents are then short of what was asked.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

#include "AEO_Base.h"
#include "AEO_FirstError.h"

namespace AEO {

template <class T>
class Vector {
    static_assert(std::is_trivially_copyable<T>::value, "elements are copied bit by bit");

public:
    explicit Vector(InData& context) : in(&context) {}
    ~Vector() {
        _size = 0;
        release();
    }
    Vector(const Vector&) = delete;
    Vector(Vector&& o) noexcept : capacity(o.capacity), _size(o._size), data(o.data), in(o.in), _err(o._err) {
        o.capacity = o._size = 0;
        o.data = nullptr;
        o._err = FirstError{};
    }
    Vector& operator=(Vector&& o) noexcept {
        if (this != &o) {
            release();
            capacity = o.capacity;
            _size = o._size;
            data = o.data;
            in = o.in;
            _err = o._err;
            o.capacity = o._size = 0;
            o.data = nullptr;
            o._err = FirstError{};
        }
        return *this;
    }

    void reserve(size_t n) {
        if (capacity >= n) return;
        T* block = n > SIZE_MAX / sizeof(T) ? nullptr : static_cast<T*>(in->malloc(n * sizeof(T)));
        if (!block) {
            _err.take(PF_Err_OUT_OF_MEMORY);  // the host gives no reason
            return;
        }
        if (_size) std::memcpy(static_cast<void*>(block), data, _size * sizeof(T));
        release();
        data = block;
        capacity = n;
    }

    void resize(size_t n, const T& fill) {
        if (n >= _size) {
            reserve(n);
            if (capacity < n) return;
            for (size_t i = _size; i < n; ++i) data[i] = fill;
        }
        _size = n;
    }

    // A copy of contents that fell short falls short too.
    Vector& operator=(const Vector& other) {
        if (this == &other) return *this;
        _err.take(other._err);
        resize(other._size, T());
        size_t n = _size < other._size ? _size : other._size;
        for (size_t i = 0; i < n; ++i) data[i] = other.data[i];
        return *this;
    }

    T& operator[](size_t i) { return data[i]; }
    const T& operator[](size_t i) const { return data[i]; }
    size_t size() const { return _size; }

    size_t capacity = 0;
    size_t _size = 0;
    T* data = nullptr;
    InData* in;
    FirstError _err;  // memory refused to this container

private:
    void release() {
        if (data && in && in->in_data) in->free(data);
        data = nullptr;
        capacity = 0;
    }
};

template <class T>
class String : public Vector<T> {
    using Base = Vector<T>;

public:
    explicit String(InData& context) : Base(context) { this->resize(1, T(0)); }
    String(InData& context, const T* text) : Base(context) { assign(text); }
    String(String&& o) noexcept : Base(std::move(o)) {}
    String& operator=(String&& o) noexcept {
        Base::operator=(std::move(o));
        return *this;
    }
    String(const String&) = delete;

    // Copies the other string's text; when the host refuses room for all of
    // it, what fits is kept and still ends with a NUL.
    String& operator=(const String& other) {
        Base::operator=(other);
        terminate();
        return *this;
    }

    String& assign(const T* text) {
        if (!text) return *this;
        size_t len = 0;
        while (text[len]) ++len;
        this->resize(len + 1, T(0));
        if (this->_size == 0) return *this;
        size_t n = this->_size - 1 < len ? this->_size - 1 : len;
        for (size_t i = 0; i < n; ++i) this->data[i] = text[i];
        terminate();
        return *this;
    }

    String& append(const char* text) {
        static_assert(std::is_same<T, char>::value, "append is for 8-bit strings");
        if (!text) return *this;
        if (this->_size >= 1) this->resize(this->_size - 1, T(0));
        for (const char* p = text; *p; ++p) {
            size_t before = this->_size;
            this->resize(before + 1, *p);
            if (this->_size == before) break;  // refused: stop here
        }
        size_t before = this->_size;
        this->resize(before + 1, T(0));
        if (this->_size == before) terminate();  // no room for a new NUL: end inside
        return *this;
    }

    const T* c_str() const {
        static const T empty = 0;
        return this->_size ? this->data : &empty;
    }

private:
    void terminate() {
        if (this->_size) this->data[this->_size - 1] = T(0);
    }
};

}  // namespace AEO
