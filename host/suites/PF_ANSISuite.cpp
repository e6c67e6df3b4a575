// "PF ANSI Suite" 1: C library routines; sprintf writes unbounded, like the host's.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/HostCore.h"

namespace {
// The format is logged, then vsprintf writes with no size limit, so the buffer must be large
// enough. The return value is the count of characters written.
int ansiSprintf(A_char* buffer, const A_char* format, ...) {
    vhost::Host::current().enter("sprintf", format ? format : "");
    va_list ap;
    va_start(ap, format);
    int n = std::vsprintf(buffer, format, ap);
    va_end(ap);
    return n;
}
A_char* ansiStrcpy(A_char* d, const A_char* s) { return std::strcpy(d, s); }

// The math routines are copied from the host's utils.ansi table, so both tables call the same
// functions. Changes to utils.ansi made after registration do not reach this suite.
PF_ANSICallbacksSuite1 makeSuite() {
    PF_ANSICallbacksSuite1 s{};
    const PF_ANSICallbacks& a = vhost::Host::current().utils.ansi;
    s.atan = a.atan;
    s.atan2 = a.atan2;
    s.ceil = a.ceil;
    s.cos = a.cos;
    s.exp = a.exp;
    s.fabs = a.fabs;
    s.floor = a.floor;
    s.fmod = a.fmod;
    s.hypot = a.hypot;
    s.log = a.log;
    s.log10 = a.log10;
    s.pow = a.pow;
    s.sin = a.sin;
    s.sqrt = a.sqrt;
    s.tan = a.tan;
    s.sprintf = ansiSprintf;
    s.strcpy = ansiStrcpy;
    s.asin = a.asin;
    s.acos = a.acos;
    return s;
}
}  // namespace

void vhostRegister_PF_ANSISuite(vhost::Host& h) {
    // Static because the suite list keeps its address; each registration overwrites it with a
    // fresh copy.
    static PF_ANSICallbacksSuite1 suite;
    suite = makeSuite();
    h.suites.add("PF ANSI Suite", 1, &suite);
}
