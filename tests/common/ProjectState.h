// What a command can change in the user's project, as one comparable text:
// each layer's name and switches, each stream's expression, flags and name.
// The frame does not show these (the host does not evaluate expressions).
#pragma once

#include <cstdio>
#include <string>

#include "core/HostCore.h"
#include "core/Text.h"
#include "model/Scene.h"
#include "model/Streams.h"

namespace project {

inline std::string state(vhost::Host& host) {
    vhost::Scene& sc = host.ext<vhost::Scene>();
    std::string s;
    char buf[96];
    for (int i = 0; i < sc.numLayers(); ++i) {
        const vhost::Layer& l = *sc.layerAt(i);
        std::snprintf(buf, sizeof buf, "layer %ld flags 0x%lx name \"", static_cast<long>(l.id),
                      static_cast<unsigned long>(l.flags));
        s += buf + vhost::utf8(l.name) + "\"\n";
    }
    for (const auto& [key, d] : host.ext<vhost::Streams>().data) {
        // a stream only looked at holds nothing of the user's
        if (d.expression.empty() && d.flags == 0 && d.name.empty()) continue;
        std::snprintf(buf, sizeof buf, "stream %d/%ld/%d/%ld flags 0x%lx", static_cast<int>(key.kind),
                      static_cast<long>(key.layerId), key.effectIndex, static_cast<long>(key.index),
                      static_cast<unsigned long>(d.flags));
        s += buf + std::string(" name \"") + vhost::utf8(d.name) + "\" expression \"" + d.expression + "\"\n";
    }
    return s;
}

}  // namespace project
