// UTF-8 to UTF-16 for the Windows debugger output. Plain C++: the wide type is
// 16-bit on every platform (wchar_t on Windows, char16_t elsewhere), so the
// conversion is tested on the build machine too.
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
using Utf16String = std::wstring;
#else
using Utf16String = std::u16string;
#endif
static_assert(sizeof(Utf16String::value_type) == 2, "UTF-16 needs a 16-bit unit");

// Length of the sequence that `lead` starts: 1 to 6, 0 for a continuation
// byte, -1 for 0xFE and 0xFF.
int utf8SequenceLength(uint8_t lead);

// Clears `out` and fills it with the UTF-16 form of `in`; returns the number of
// sequences converted. Bytes that start no sequence are skipped uncounted;
// a sequence cut off by the end of the text ends the conversion; a value that
// UTF-16 cannot hold becomes U+FFFD. No further validation (debug output only).
int utf8ToUtf16(const std::string& in, Utf16String& out);
