/*
 * Answers the keyframe calls of "PF Param Utils Suite". The count, check-out and index-to-time
 * calls lock ParamStore's mutex and go through keysOf, which checks the effect reference and
 * parameter index before handing back that parameter's hold keys. Check-out copies a key's value
 * record and pairs it with a ticket kept in KeyframeCheckouts. Check-in only gives that ticket
 * back, and leaks() reports what was left over.
 */
#include "model/ParamKeyframes.h"

#include <sstream>

#include "core/CallArgs.h"
#include "model/ParamStore.h"

namespace vhost {

// Empty when every check-out came back and no stray check-in arrived; otherwise one line for each
// kind of imbalance.
std::string KeyframeCheckouts::leaks() const {
    std::ostringstream os;
    if (!out.empty()) os << out.size() << " keyframe check-out(s) not checked in\n";
    if (badCheckins) os << badCheckins << " check-in(s) of keyframes not checked out\n";
    return os.str();
}

namespace {
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// The keys of parameter index, or null when the call is refused.
const std::vector<ParamStore::Key>* keysOf(Host& h, PF_ProgPtr effect_ref, PF_ParamIndex index) {
    // A foreign effect reference or an index outside host.params refuses the call. A real
    // parameter with no keys is not refused.
    if (effect_ref != h.in.effect_ref || index < 0 || static_cast<size_t>(index) >= h.params.size()) return nullptr;
    // A shared empty list, so a parameter without keys counts 0 and every key index on it is out
    // of range.
    static const std::vector<ParamStore::Key> none;
    ParamStore& s = h.ext<ParamStore>();
    auto it = s.keys.find(index);
    return it == s.keys.end() ? &none : &it->second;
}
bool inRange(const std::vector<ParamStore::Key>& k, A_long i) { return i >= 0 && static_cast<size_t>(i) < k.size(); }
}  // namespace

PF_Err paramKeyframeCount(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long* key_count) {
    VHOST_ENTER("PF_GetKeyframeCount", effect_ref, index);
    Host& h = Host::current();
    std::lock_guard<std::mutex> g(h.ext<ParamStore>().mu);
    const auto* keys = keysOf(h, effect_ref, index);
    if (!keys || !key_count) return kBad;
    *key_count = static_cast<A_long>(keys->size());
    return 0;
}

PF_Err paramCheckoutKeyframe(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long key_index, A_long* key_time,
                             A_u_long* key_time_scale, PF_ParamDef* param) {
    VHOST_ENTER("PF_CheckoutKeyframe", effect_ref, index, key_index);
    Host& h = Host::current();
    std::lock_guard<std::mutex> g(h.ext<ParamStore>().mu);
    const auto* keys = keysOf(h, effect_ref, index);
    if (!keys || !param) return kBad;
    // A valid parameter with a bad key index gets PF_Err_INVALID_INDEX rather than kBad. For
    // example, key 2 of a parameter with two keys.
    if (!inRange(*keys, key_index)) return PF_Err_INVALID_INDEX;
    const ParamStore::Key& k = (*keys)[static_cast<size_t>(key_index)];
    KeyframeCheckouts& c = h.ext<KeyframeCheckouts>();
    // Each check-out takes the next ticket in turn, so a copy of a record checked in a second time
    // finds its ticket already gone.
    const A_long ticket = c.nextTicket++;
    c.out[ticket] = {index, key_index};
    *param = k.value;
    param->unused = ticket;
    if (key_time) *key_time = k.time;
    if (key_time_scale) *key_time_scale = k.scale;
    return 0;
}

PF_Err paramCheckinKeyframe(PF_ProgPtr effect_ref, PF_ParamDef* param) {
    VHOST_ENTER("PF_CheckinKeyframe", effect_ref, param ? param->unused : 0);
    Host& h = Host::current();
    if (effect_ref != h.in.effect_ref || !param) return kBad;
    KeyframeCheckouts& c = h.ext<KeyframeCheckouts>();
    // A record whose ticket is not out, whether never checked out or already checked in, is
    // refused and counted for leaks().
    if (!c.out.erase(param->unused)) {
        ++c.badCheckins;
        return kBad;
    }
    return 0;
}

PF_Err paramKeyIndexToTime(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long key_index, A_long* key_time,
                           A_u_long* key_time_scale) {
    VHOST_ENTER("PF_KeyIndexToTime", effect_ref, index, key_index);
    Host& h = Host::current();
    std::lock_guard<std::mutex> g(h.ext<ParamStore>().mu);
    const auto* keys = keysOf(h, effect_ref, index);
    if (!keys || !key_time || !key_time_scale) return kBad;
    if (!inRange(*keys, key_index)) return PF_Err_INVALID_INDEX;
    *key_time = (*keys)[static_cast<size_t>(key_index)].time;
    *key_time_scale = (*keys)[static_cast<size_t>(key_index)].scale;
    return 0;
}

}  // namespace vhost
