// The host's suites and callbacks: adapters that answer the plug-in's calls
// over the model (model/) and the worlds (worlds/). One file per suite or
// group of callbacks; each registers itself in installSuites.
#pragma once

#include "core/HostCore.h"

namespace vhost {

// Every suite and callback of the host, installed into a new Host:
// `vhost::Host host{vhost::installSuites};`
void installSuites(Host& host);

}  // namespace vhost
