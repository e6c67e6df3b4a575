// Handlers not built yet answer like unhandled commands. Each moves to its own
// file when it is built (remove it from here then).
#include "Vantorel.h"

