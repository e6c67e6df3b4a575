// An image pyramid of a host world: 8-bit levels, each half the size of the
// one before, sampled at one level or between two. Lookup coordinates are
// fractions of the image: 0 is the centre of the first column or row.
//
// Build and destroy it within one host command; lookups may run on several
// threads at once.
#pragma once

#include "AE_SDK.h"
#include "ArrayBufferObject.h"

class Mipmap {
public:
    // Levels the host could not make or fill are left out: construction ends
    // at the first one, keeping those made before.
    Mipmap(PF_InData* in_data, PF_LayerDef* source);
    ~Mipmap();
    Mipmap(const Mipmap&) = delete;  // owns host worlds
    Mipmap& operator=(const Mipmap&) = delete;

    int GetLevel() const { return level_count; }
    PF_LayerDef* WorldLevel(int k) const;  // null outside the pyramid
    PF_Pixel Bilinear(double x, double y, int k) const;
    // k below 0 samples level 0, k at or beyond the last level the last level
    PF_Pixel Trilinear(double x, double y, int k, double fraction) const;
    // scale 1 is level 0, 2 level 1, 4 level 2, ...
    PF_Pixel Trilinear(double x, double y, double scale) const;

private:
    PF_InData* in_data;
    ArrayBufferObject<PF_LayerDef>* levels;
    int level_count;
};
