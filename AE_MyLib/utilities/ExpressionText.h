// The hidden slider's expression that follows a control layer.
#pragma once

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
