// Prints two messages with _printf, for the debugger loop of debug_print_test.
#include "Debug.h"

int main() {
    _printf("vantorel debug print %d\n", 42);
    _printf("caf\xC3\xA9 %s\n", "\xE2\x82\xAC");
    return 0;
}
