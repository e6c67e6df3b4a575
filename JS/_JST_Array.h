// Script-style array of strings.
#pragma once

#include <cstddef>
#include <vector>

#include "_JST_String.h"

namespace _JST {

// Holds an ordered list of script strings in a std::vector using the allocator template A, and
// reports itself as kArray. push appends copies, indexing is unchecked, and join concatenates.
template <template <class> class A>
class Array : public Object {
public:
    Array() = default;
    virtual ~Array() = default;

    virtual int getType() const { return kArray; }

    size_t length() const { return items.size(); }
    size_t push(const String<A>& s) {
        items.push_back(s);
        return items.size();
    }
    // index must be below length()
    String<A>& operator[](size_t index) { return items[index]; }
    const String<A>& operator[](size_t index) const { return items[index]; }

    // The separator goes only between items, so an empty array gives an empty string and a single
    // item comes back alone.
    String<A> join(const String<A>& separator) const {
        String<A> r;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) r.str += separator.str;
            r.str += items[i].str;
        }
        return r;
    }

    std::vector<String<A>, A<String<A>>> items;
};

}  // namespace _JST
