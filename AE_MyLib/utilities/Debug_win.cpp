// Windows bodies of the debug output: the checked open of the C runtime.
// _printf's Windows body (UTF-16 on the debugger output) is in the Windows
// platform library.
#ifdef _WIN32

#include <cstdio>

#include "DebugPlatform.h"

FILE* openDebugFile(char const* path, char const* mode) {
    FILE* f = nullptr;
    if (fopen_s(&f, path, mode) != 0) return nullptr;
    return f;
}

#endif
