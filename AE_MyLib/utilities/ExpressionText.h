// The hidden slider's expression that follows a control layer.
#pragma once

#include <cstddef>
#include <string>

// Names are in the system's 8-bit encoding: UTF-8 on macOS and Linux, a code
// page on Windows, where bytes from 0x80 up are letters of their own.
#ifdef _WIN32
constexpr bool kUtf8LayerNames = false;
#else
constexpr bool kUtf8LayerNames = true;
#endif

// The expression reading the named layer's transform. The name is confined to
// one string literal: backslash and double quote are escaped, and every ASCII
// control character and DEL is written as \uXXXX; where names are UTF-8, so
// are the C1 controls and the two line separators that end a literal.
std::string ControlLayerExpression(const char* name, bool utf8Names = kUtf8LayerNames);

// Whether `name8`, a layer's name as the host writes it into a buffer of
// `bufferSize` bytes, is the whole of `name16`, the same name in UTF-16: the
// host cuts a longer one. Short of the buffer's last character it is whole;
// there, where names are UTF-8, it is whole when it is as long as `name16` in
// UTF-8, and in a code page when it has a byte for each character at least
// (a cut in double-byte text cannot be told there).
bool WholeLayerName8(const char* name8, const char16_t* name16, size_t bufferSize, bool utf8Names = kUtf8LayerNames);

// Whether `name8`, the host's 8-bit form of `name16` in a buffer of
// `bufferSize` bytes, carries it exactly, so that the expression's lookup
// asks for that very name. Where names are UTF-8 it must be `name16` in UTF-8
// to the byte: a lone surrogate comes as U+FFFD, a long name cut. In a code
// page a lone surrogate has no character either; the cut is told as
// WholeLayerName8 tells it, and other characters the code page lacks are not.
bool ExactLayerName8(const char* name8, const char16_t* name16, size_t bufferSize, bool utf8Names = kUtf8LayerNames);
