/*
 * Debug output plus bounded C string and file helpers. _printf and dprintf both format through
 * formatDebugMessage into a stack buffer of kDebugMessageSize bytes. _printf writes the result to
 * standard output; dprintf splits it in place into up to three lines for the Info panel. The
 * message drawer pointer is global state, and setDebugDrawer swaps in the no-op default for a null
 * drawer. substring, the MP_ helpers and loadFromFile bound every write by a size they are given
 * or compute, and end the text with a NUL.
 */
#include "Debug.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "AEO_Memory.h"
#include "DebugPlatform.h"

void ___defaultMessageDrawer(char const*) {}

void (*___messageDrawer)(char const*) = ___defaultMessageDrawer;

void setDebugDrawer(void (*drawer)(char const*)) { ___messageDrawer = drawer ? drawer : ___defaultMessageDrawer; }

void formatDebugMessage(char* buf, char const* format, va_list args) {
    // vsnprintf returns a negative count on an encoding or format error, and the buffer's contents
    // are then unspecified, so the message is made empty. A count of 1024 or more only means the
    // text was cut.
    if (std::vsnprintf(buf, kDebugMessageSize, format, args) < 0) buf[0] = '\0';
    buf[kDebugMessageSize - 1] = '\0';
}

#ifndef _WIN32
// Windows: the platform library's _printf writes to the debugger output.
void _printf(char const* format, ...) {
    // The test is on the format's length, not the result's, so a short format that expands past
    // 1023 characters is cut, not rejected. The error format is short, so the recursive call never
    // recurses again.
    if (std::strlen(format) >= kDebugMessageSize) {
        _printf("_printf error ;Message too large\n");
        return;
    }
    char buf[kDebugMessageSize];
    va_list args;
    va_start(args, format);
    formatDebugMessage(buf, format, args);
    va_end(args);
    std::printf("%s", buf);
}

FILE* openDebugFile(char const* path, char const* mode) { return std::fopen(path, mode); }
#endif

PF_Err dprintf(SPBasicSuite& pica, char const* format, ...) {
    // As in _printf, only the format's length is tested; the error line is short, so this
    // recursion ends after one call.
    if (std::strlen(format) >= kDebugMessageSize) return dprintf(pica, "dprintf error ;Message too large\n");
    char buf[kDebugMessageSize];
    va_list args;
    va_start(args, format);
    formatDebugMessage(buf, format, args);
    va_end(args);

    char* line2 = nullptr;
    char* line3 = nullptr;
    // Each of the first two line feeds becomes a NUL, so buf holds up to three strings in place.
    // For example, "a\nb\nc\nd" gives "a", "b" and "c\nd": the third line keeps any later feeds,
    // and lines that are not found stay null.
    if (char* lf = std::strchr(buf, '\n')) {
        *lf = '\0';
        line2 = lf + 1;
        if (char* lf2 = std::strchr(line2, '\n')) {
            *lf2 = '\0';
            line3 = lf2 + 1;
        }
    }
    return AEO::AdvApp::InfoDrawText3(pica, buf, line2, line3);
}

void _exportMessage(char const*, char const*, ...) {}

aeWriteLog::aeWriteLog() {}
void aeWriteLog::log(char const*, ...) {}
void aeWriteLog::logNchars(int, char const*) {}

char* substring(char const* str, int start, int end) {
    if (!str) return nullptr;
    const size_t len = std::strlen(str);
    // Widening to int64_t keeps a negative start and the size_t length comparable. start is raised
    // to 0 and end lowered to the length. On "hello", (-2, 10) gives s 0, e 5 and "hello"; (3, 1)
    // and (7, 10) both give null because e < s.
    const int64_t s = start < 0 ? 0 : start;
    const int64_t e = static_cast<int64_t>(end) < static_cast<int64_t>(len) ? end : static_cast<int64_t>(len);
    if (e < s) return nullptr;
    const size_t n = static_cast<size_t>(e - s);
    char* out = static_cast<char*>(std::malloc(n + 1));
    if (!out) return nullptr;
    std::memcpy(out, str + s, n);
    out[n] = '\0';
    return out;
}

FILE* MP_fopen(FILE** out, char const* path, char const* mode) {
    *out = openDebugFile(path, mode);
    return *out;
}

void MP_fprintf(FILE* stream, char const* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
}

void MP_strcpy(char* dst, unsigned int size, char const* src) {
    if (size == 0) return;
    size_t n = std::strlen(src);
    // The copy is cut to size - 1 bytes to leave room for the NUL; memmove lets src overlap dst.
    // With size 4, "hello" becomes "hel".
    if (n > size - 1) n = size - 1;
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

void MP_strcat(char* dst, unsigned int size, char const* src) {
    if (size == 0) return;
    // strnlen stops at size, so an unterminated dst is never read past its buffer.
    size_t used = strnlen(dst, size);
    if (used == size) {  // no NUL inside the buffer: end the text at its last byte
        used = size - 1;
        dst[used] = '\0';
    }
    size_t n = std::strlen(src);
    // used is at most size - 1 here, so the room left cannot wrap below zero. With size 8, dst
    // "abc" and src "defgh", used is 3 and room is 4, giving "abcdefg".
    if (n > size - 1 - used) n = size - 1 - used;
    std::memmove(dst + used, src, n);
    dst[used + n] = '\0';
}

void MP_sprintf(char* dst, unsigned int size, char const* format, ...) {
    if (size == 0) return;
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(dst, size, format, args) < 0) dst[0] = '\0';  // cut results stay NUL-terminated
    va_end(args);
}

char* loadFromFile(char const* path, char const* mode) {
    FILE* f = openDebugFile(path, mode);
    if (!f) return nullptr;
    long pos = -1;
    // After the seek to the end, ftell gives the byte count. A failed seek leaves pos at -1, which
    // takes the null return below.
    if (std::fseek(f, 0, SEEK_END) == 0) pos = std::ftell(f);
    // size + 1 must fit the 32-bit count the block is sized with
    if (pos < 0 || static_cast<unsigned long long>(pos) >= UINT32_MAX) {
        std::fclose(f);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(pos);
    // The extra zeroed byte holds the terminator, so the block can be read as a C string.
    char* block = static_cast<char*>(std::calloc(size + 1, 1));
    if (!block) {
        std::fclose(f);
        return nullptr;
    }
    std::fseek(f, 0, SEEK_SET);
    std::fread(block, 1, size, f);
    block[size] = '\0';
    std::fclose(f);
    return block;
}
