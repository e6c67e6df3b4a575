// "PF AE Adv App Suite" 1: the Info panel, recorded in AppState::info.
#include "suites/AppState.h"
#include "core/CallArgs.h"

namespace {
vhost::AppState& A() { return vhost::Host::current().ext<vhost::AppState>(); }
// A null text is treated as empty.
std::string text(const char* s) { return s ? s : ""; }

PF_Err drawColor(PF_Pixel c) {
    // Components are written in alpha, red, green, blue order as decimal numbers, for example "255
    // 10 20 30".
    std::string v = std::to_string(c.alpha) + " " + std::to_string(c.red) + " " + std::to_string(c.green) + " " +
                    std::to_string(c.blue);
    VHOST_ENTER("PF_InfoDrawColor", v);
    A().info.push_back("color " + v);
    return 0;
}
PF_Err drawText(const A_char* a, const A_char* b) {
    VHOST_ENTER("PF_InfoDrawText", a, b);
    // Each draw call adds one entry to the Info panel, with its lines joined by newlines.
    A().info.push_back(text(a) + "\n" + text(b));
    return 0;
}
PF_Err drawText3(const A_char* a, const A_char* b, const A_char* c) {
    VHOST_ENTER("PF_InfoDrawText3", a, b, c);
    A().info.push_back(text(a) + "\n" + text(b) + "\n" + text(c));
    return 0;
}
// line 2 and 3 each: right-justified text, then left-justified text, joined by a tab
PF_Err drawText3Plus(const A_char* a, const A_char* b1, const A_char* b2, const A_char* c1, const A_char* c2) {
    VHOST_ENTER("PF_InfoDrawText3Plus", a, b1, b2, c1, c2);
    A().info.push_back(text(a) + "\n" + text(b1) + "\t" + text(b2) + "\n" + text(c1) + "\t" + text(c2));
    return 0;
}
}  // namespace

void vhostRegister_PF_AdvAppSuite(vhost::Host& h) {
    // Positional initialisation: the order must follow the fields of PF_AdvAppSuite1.
    static PF_AdvAppSuite1 s{drawColor, drawText, drawText3, drawText3Plus};
    h.suites.add("PF AE Adv App Suite", 1, &s);
}
