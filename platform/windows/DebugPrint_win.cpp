// The Windows body of _printf: the message, taken as UTF-8, goes to the
// debugger output as UTF-16.
#ifdef _WIN32

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "Utf8ToUtf16.h"

void _printf(char const* format, ...) {
    constexpr size_t kSize = 1024;
    if (std::strlen(format) >= kSize) {
        _printf("_printf error ;Message too large\n");
        return;
    }
    char buf[kSize];
    va_list args;
    va_start(args, format);
    // msvcrt's form may leave a cut message unterminated: the last byte is set below.
    if (std::vsnprintf(buf, kSize, format, args) < 0) buf[0] = '\0';
    va_end(args);
    buf[kSize - 1] = '\0';

    Utf16String wide;
    utf8ToUtf16(std::string(buf), wide);
    OutputDebugStringW(wide.c_str());
}

#endif
