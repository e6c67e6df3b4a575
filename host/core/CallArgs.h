// Formatting of the arguments that host functions write into the call log.
#pragma once

#include <sstream>
#include <string>

#include "core/HostCore.h"

namespace vhost {

inline void putArg(std::ostringstream& os, const char* s) { os << (s ? "\"" + std::string(s) + "\"" : std::string("null")); }
// A non-const char* would otherwise pick the pointer template and print an address instead of the
// text.
inline void putArg(std::ostringstream& os, char* s) { putArg(os, static_cast<const char*>(s)); }
inline void putArg(std::ostringstream& os, const std::string& s) { os << '"' << s << '"'; }
// The cast makes it print as a number whatever its underlying type.
inline void putArg(std::ostringstream& os, A_Boolean b) { os << static_cast<int>(b); }
inline void putArg(std::ostringstream& os, const A_Time* t) {
    if (t) os << "{" << t->value << "/" << t->scale << "}";
    else os << "null";
}
inline void putArg(std::ostringstream& os, A_Time* t) { putArg(os, static_cast<const A_Time*>(t)); }
// A bare nullptr needs its own overload: the pointer template cannot deduce T from it.
inline void putArg(std::ostringstream& os, std::nullptr_t) { os << "null"; }
template <class T>
void putArg(std::ostringstream& os, T* p) {
    if (p) os << static_cast<const void*>(p);
    else os << "null";
}
template <class T>
void putArg(std::ostringstream& os, const T& v) {
    os << v;
}

template <class... T>
std::string callArgs(const T&... v) {
    std::ostringstream os;
    // The counter puts a separator before every argument but the first; the void cast silences the
    // unused warning when the pack is empty.
    int i = 0;
    (void)i;
    ((os << (i++ ? ", " : ""), putArg(os, v)), ...);
    return os.str();
}

}  // namespace vhost

// Logs the call with its arguments and returns an injected failure, if any.
#define VHOST_ENTER(fn, ...) \
    if (A_Err vhost_e_ = vhost::Host::current().enter(fn, vhost::callArgs(__VA_ARGS__))) return vhost_e_
