// Debug output (standard output, the Info panel) and small C string and file
// helpers. The string helpers are bounded on every platform: they cut and
// always NUL-terminate when the size allows it.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "AE_SDK.h"

// Some C libraries fortify the POSIX dprintf(int, ...) as a macro, which
// would swallow our overload below.
#ifdef dprintf
#undef dprintf
#endif

// The replaceable message drawer. Nothing in the library calls it; written
// without synchronisation, so set it before other threads may read it.
extern void (*___messageDrawer)(char const*);
void ___defaultMessageDrawer(char const* text);
void setDebugDrawer(void (*drawer)(char const*));  // null: the default drawer

// Messages hold at most 1023 characters; a longer result is cut. A format of
// 1024 bytes or more prints a fixed error line instead.
enum { kDebugMessageSize = 1024 };
void _printf(char const* format, ...);
// Up to three lines in the host's Info panel (split at the first two line
// feeds). Returns the Info panel call's result; callers may ignore it.
PF_Err dprintf(SPBasicSuite& pica, char const* format, ...);

void _exportMessage(char const* a, char const* b, ...);

class aeWriteLog {
public:
    aeWriteLog();
    void log(char const* format, ...);
    void logNchars(int n, char const* text);
};

// str[start, end) after clamping to the text, in a new malloc'd block; null
// when end < start (after clamping) or when memory runs out.
char* substring(char const* str, int start, int end);

// *out = the opened stream, or null; the stream is also returned.
FILE* MP_fopen(FILE** out, char const* path, char const* mode);
void MP_fprintf(FILE* stream, char const* format, ...);
// Copies / appends / formats into dst of `size` bytes, cutting to fit; size 0
// writes nothing.
void MP_strcpy(char* dst, unsigned int size, char const* src);
void MP_strcat(char* dst, unsigned int size, char const* src);
void MP_sprintf(char* dst, unsigned int size, char const* format, ...);

// The whole file and a NUL in a new calloc'd block, or null when it cannot be
// opened or sized, or holds UINT32_MAX bytes or more. The caller frees it.
char* loadFromFile(char const* path, char const* mode);
