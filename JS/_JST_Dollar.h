// Script-style console: text to standard output.
#pragma once

#include <cstdio>

#include "_JST_String.h"

namespace _JST {

template <template <class> class A>
class Dollar {
public:
    static void Write(const String<A>& text) { std::printf("%s", text.c_str()); }
    static void Writeln(const String<A>& text) { std::printf("%s", (text + "\n").c_str()); }
};

}  // namespace _JST
