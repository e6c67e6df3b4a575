// The command-line renderer's heap, set up for one large frame a process.
#pragma once

namespace vhost {

// Freed large blocks stay in the heap for the next one, one arena serves
// every thread, and the heap's first part is given 2 MB pages where the
// system has them. Call once, before the frame's memory is taken.
void tuneHeapForOneFrame();

}  // namespace vhost
