// Run at configure time: exits 0 when the C library's atan2f gives the
// inlined arc tangent's bits on every probe, else 1 naming the first probe
// that differs.
#include <math.h>

#include <cstdio>

#include "ArcTangentProbe.h"

int main() {
    const arctan::Disagreement d = arctan::firstDisagreement(::atan2f);
    if (!d.found) return 0;
    std::printf("atan2f(%a, %a) is %a, the inlined routine's %a", d.y, d.x, d.got, d.expected);
    return 1;
}
