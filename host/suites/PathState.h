// Paths (masks) of the effect's layer as the PF path suites hand them out:
// a checked-out path is a copy of the mask's outline at the asked time
// (Streams.h: outlines and their keyframes); a segment preparation holds the
// segment's arc-length table, sampled `frequency` times along the curve.
//
// The path suites hand out vertices whose tangents are points of the layer
// (the mask outline keeps them relative to their vertex). Segment i runs from
// vertex i to vertex i + 1, for a closed outline the last one back to vertex
// 0, as the cubic v, v.tan_out, w.tan_in, w. Distances are arc lengths of the
// sampled polyline; a point at a distance lies on the curve, its parameter
// interpolated in the table.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/HostCore.h"
#include "model/Streams.h"

namespace vhost {

struct PathState : Extension {
    struct Outline {
        PF_ProgPtr effectRef;
        PF_PathID id;
        OutlineData data;  // tangents as points
    };
    struct Prep {
        const void* outline;
        A_long segment;
        std::vector<double> u, length;  // parameter and arc length from the segment's start
    };
    std::map<const void*, std::unique_ptr<Outline>> outlines;
    std::map<const void*, std::unique_ptr<Prep>> preps;
    int checkouts = 0;
    int checkins = 0;

    Outline* outline(PF_PathOutlinePtr p);
    std::string leaks() const override;
};

// The two "PF Path Query Suite" calls that check paths out and in.
PF_Err pathCheckout(PF_ProgPtr effect_ref, PF_PathID id, A_long what_time, A_long time_step, A_u_long time_scale,
                    PF_PathOutlinePtr* path);
PF_Err pathCheckin(PF_ProgPtr effect_ref, PF_PathID id, PF_Boolean changed, PF_PathOutlinePtr path);

}  // namespace vhost
