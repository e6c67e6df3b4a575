/*
 * Builds an image pyramid from one source layer and samples it. The constructor sizes the pyramid
 * from the smaller side, asks the host for one world per level and copies the source into each.
 * level_count counts only the levels fully made, and the destructor and WorldLevel rely on it.
 * Bilinear samples one level, and Trilinear blends two neighbouring levels, either from a level
 * and a fraction or from a scale.
 */
#include "Mipmap.h"

#include <cmath>
#include <cstring>

#include "PixelUtil.h"

namespace {
// Bit length of m: 5 (binary 101) gives 3 and 100 gives 7, so a 100-pixel side makes levels 100,
// 50, 25, 12, 6, 3 and 1 wide.
int significantBits(A_long m) {
    int L = 0;
    // m <= 0 has no pixels; an arithmetic shift of a negative m never ends
    while (m > 0) {
        m >>= 1;
        ++L;
    }
    return L;
}
}  // namespace

Mipmap::Mipmap(PF_InData* in, PF_LayerDef* source) : in_data(in), levels(nullptr), level_count(0) {
    // Made before any check so the destructor can always call levels->data().
    levels = new ArrayBufferObject<PF_LayerDef>();
    levels->in_data = in_data;
    // A null input leaves an empty pyramid: level_count stays 0 and every lookup gives a zero
    // pixel.
    if (!in_data || !source) return;
    A_long const w = source->width, h = source->height;
    int const L = significantBits(w < h ? w : h);
    if (L == 0 || levels->alloc(L) != PF_Err_NONE) return;
    PF_LayerDef* level = levels->data();
    if (!level) return;
    // zeroed records read as empty worlds until the host fills them
    std::memset(static_cast<void*>(level), 0, sizeof(PF_LayerDef) * static_cast<size_t>(L));
    PF_UtilCallbacks* u = in_data->utils;
    for (int k = 0; k < L; ++k) {
        PF_Err err = u->new_world(in_data->effect_ref, w >> k, h >> k, PF_NewWorldFlag_NONE, &level[k]);
        if (err || !level[k].data) {
            // A world made without pixels is still given back; the break leaves level_count at the
            // last good level.
            if (!err) u->dispose_world(in_data->effect_ref, &level[k]);
            std::memset(static_cast<void*>(&level[k]), 0, sizeof(PF_LayerDef));
            break;
        }
        // every level from the source itself; the host scales it down
        if (u->copy(in_data->effect_ref, source, &level[k], nullptr, nullptr) != PF_Err_NONE) {
            u->dispose_world(in_data->effect_ref, &level[k]);
            std::memset(static_cast<void*>(&level[k]), 0, sizeof(PF_LayerDef));
            break;
        }
        // Raised only after both calls succeed, so the destructor disposes exactly these levels.
        level_count = k + 1;
    }
}

Mipmap::~Mipmap() {
    if (PF_LayerDef* level = levels->data()) {
        for (int k = 0; k < level_count && k < levels->count; ++k)
            in_data->utils->dispose_world(in_data->effect_ref, &level[k]);
    }
    delete levels;
}

PF_LayerDef* Mipmap::WorldLevel(int k) const {
    if (k < 0 || k >= level_count || k >= levels->count) return nullptr;
    PF_LayerDef* level = levels->data();
    return level ? &level[k] : nullptr;
}

PF_Pixel Mipmap::Bilinear(double x, double y, int k) const {
    PF_Pixel out{};
    PF_LayerDef* w = WorldLevel(k);
    if (!w) return out;
    ::Bilinear<PF_Pixel>(w, x * static_cast<double>(w->width), y * static_cast<double>(w->height), &out);
    return out;
}

PF_Pixel Mipmap::Trilinear(double x, double y, int k, double fraction) const {
    if (k < 0) return Bilinear(x, y, 0);
    // With no levels, level_count - 1 is -1, so every k from 0 up lands here and WorldLevel(-1)
    // gives a zero pixel.
    if (k >= level_count - 1) return Bilinear(x, y, level_count - 1);
    double t = fraction;
    if (t < 0.0) t = 0.0;
    if (t > 1.0) t = 1.0;
    PF_Pixel const p0 = Bilinear(x, y, k), p1 = Bilinear(x, y, k + 1);
    PF_PixelFloat const r = (1.0 - t) * Pixel8ToF(&p0) + t * Pixel8ToF(&p1);
    return PixelFTo8(&r);
}

PF_Pixel Mipmap::Trilinear(double x, double y, double scale) const {
    int k = 0;
    double fraction = 0.0;
    if (std::isinf(scale) && scale > 0.0) {
        k = level_count - 1;  // beyond every level: the last one
    } else if (scale > 0.0) {  // NaN stays at level 0
        // Base-2 logarithm: scale 3 gives 1.58, so level 1 blended 0.58 toward level 2; scales
        // below 1 give a negative k, which samples level 0.
        double const l = std::log(scale) / 0.6931471805599453;
        k = static_cast<int>(std::floor(l));
        fraction = l - k;
    }
    return Trilinear(x, y, k, fraction);
}
