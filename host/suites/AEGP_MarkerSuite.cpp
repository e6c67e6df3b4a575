// "AEGP Marker Suite" 2: the strings of a handed-out marker value.
#include "suites/AEGPMemory.h"
#include "core/CallArgs.h"
#include "model/Streams.h"

namespace {
A_Err getMarkerString(AEGP_PluginID id, AEGP_MarkerValP marker, AEGP_MarkerStringType type, AEGP_MemHandle* text) {
    VHOST_ENTER("AEGP_GetMarkerString", id, marker, type);
    // The handle must name a live Marker payload in Streams, as returned in a value record by a
    // keyframe or stream call; other payload kinds give null.
    vhost::Payload* p = vhost::Host::current().ext<vhost::Streams>().payload(marker, vhost::Payload::Kind::Marker);
    if (!p || !text || type < AEGP_MarkerString_COMMENT || type > AEGP_MarkerString_CUE_POINT_NAME)
        return PF_Err_BAD_CALLBACK_PARAM;
    // A string type that the marker does not hold yields an empty string, not an error.
    auto it = p->marker.strings.find(type);
    *text = vhost::Host::current().ext<vhost::MemState>().text16(
        it == p->marker.strings.end() ? std::u16string() : it->second, "marker string");
    // A null handle from text16 is reported as out of memory.
    return *text ? A_Err(0) : A_Err(PF_Err_OUT_OF_MEMORY);
}
}  // namespace

void vhostRegister_AEGP_MarkerSuite(vhost::Host& h) {
    static AEGP_MarkerSuite2 s{getMarkerString};
    h.suites.add("AEGP Marker Suite", 2, &s);
}
