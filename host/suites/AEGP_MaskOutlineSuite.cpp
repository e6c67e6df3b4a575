// "AEGP Mask Outline Suite" 3: the outline of a handed-out mask shape value.
#include "core/CallArgs.h"
#include "model/Streams.h"

namespace {
using vhost::OutlineData;
using vhost::Payload;
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

OutlineData* outline(AEGP_MaskOutlineValH h) {
    // The handle names an outline payload held by Streams, so edits made here change that
    // handed-out value in place.
    Payload* p = vhost::Host::current().ext<vhost::Streams>().payload(h, Payload::Kind::Outline);
    return p ? &p->outline : nullptr;
}
// The negative case is tested first, so the cast to size_t cannot wrap.
bool inRange(const OutlineData& o, A_long i) { return i >= 0 && static_cast<size_t>(i) < o.vertices.size(); }

A_Err isOpen(AEGP_MaskOutlineValH h, A_Boolean* open) {
    VHOST_ENTER("AEGP_IsMaskOutlineOpen", h);
    OutlineData* o = outline(h);
    if (!o || !open) return kBad;
    *open = o->open;
    return 0;
}

A_Err setOpen(AEGP_MaskOutlineValH h, A_Boolean open) {
    VHOST_ENTER("AEGP_SetMaskOutlineOpen", h, open);
    OutlineData* o = outline(h);
    if (!o) return kBad;
    o->open = open != 0;
    return 0;
}

A_Err numSegments(AEGP_MaskOutlineValH h, A_long* n) {
    VHOST_ENTER("AEGP_GetMaskOutlineNumSegments", h);
    OutlineData* o = outline(h);
    if (!o || !n) return kBad;
    A_long v = static_cast<A_long>(o->vertices.size());
    *n = o->open ? (v > 0 ? v - 1 : 0) : v;
    return 0;
}

A_Err vertexInfo(AEGP_MaskOutlineValH h, A_long index, PF_PathVertex* vertex) {
    VHOST_ENTER("AEGP_GetMaskOutlineVertexInfo", h, index);
    OutlineData* o = outline(h);
    if (!o || !vertex) return kBad;
    // Null arguments give BAD_CALLBACK_PARAM, and an index outside the vertex list gives
    // INVALID_INDEX.
    if (!inRange(*o, index)) return PF_Err_INVALID_INDEX;
    *vertex = o->vertices[static_cast<size_t>(index)];
    return 0;
}

A_Err setVertexInfo(AEGP_MaskOutlineValH h, A_long index, const PF_PathVertex* vertex) {
    VHOST_ENTER("AEGP_SetMaskOutlineVertexInfo", h, index);
    OutlineData* o = outline(h);
    if (!o || !vertex) return kBad;
    if (!inRange(*o, index)) return PF_Err_INVALID_INDEX;
    o->vertices[static_cast<size_t>(index)] = *vertex;
    return 0;
}

A_Err createVertex(AEGP_MaskOutlineValH h, A_long position) {
    VHOST_ENTER("AEGP_CreateVertex", h, position);
    OutlineData* o = outline(h);
    if (!o) return kBad;
    // A position equal to the size is allowed and appends at the end; the new vertex is
    // value-initialised to zeros.
    if (position < 0 || static_cast<size_t>(position) > o->vertices.size()) return PF_Err_INVALID_INDEX;
    o->vertices.insert(o->vertices.begin() + position, PF_PathVertex{});
    return 0;
}

A_Err deleteVertex(AEGP_MaskOutlineValH h, A_long index) {
    VHOST_ENTER("AEGP_DeleteVertex", h, index);
    OutlineData* o = outline(h);
    if (!o) return kBad;
    if (!inRange(*o, index)) return PF_Err_INVALID_INDEX;
    // The vertices after the deleted one move down by one index.
    o->vertices.erase(o->vertices.begin() + index);
    return 0;
}
}  // namespace

void vhostRegister_AEGP_MaskOutlineSuite(vhost::Host& h) {
    static AEGP_MaskOutlineSuite2 s{isOpen, setOpen, numSegments, vertexInfo, setVertexInfo, createVertex, deleteVertex};
    h.suites.add("AEGP Mask Outline Suite", 3, &s);
}
