// What the debug output shares with its platform bodies (Debug_win.cpp on
// Windows).
#pragma once

#include <cstdarg>
#include <cstdio>

// Formats into buf of kDebugMessageSize bytes: at most 1023 characters, the
// last byte NUL in every case.
void formatDebugMessage(char* buf, char const* format, va_list args);

// fopen, or the platform's checked open.
FILE* openDebugFile(char const* path, char const* mode);
