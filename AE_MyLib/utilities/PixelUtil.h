// Pixel conversions, float-pixel arithmetic, mixing and point samplers of the
// utility library, for the host's three pixel depths.
//
// Float channels stand for v / 255 (8-bit) and v / 32768 (16-bit). Writing back
// clamps to 0..1 and truncates (0.5 becomes 127). Nothing here allocates or
// calls the host: safe per pixel.
#pragma once

#include "AE_SDK.h"

PF_PixelFloat Pixel8ToF(PF_Pixel const* p);
PF_Pixel PixelFTo8(PF_PixelFloat const* p);  // a NaN channel gives 0
// Clamps each channel to [lower, upper]; lower > upper leaves p as it is.
PF_PixelFloat ClipPixelF(PF_PixelFloat const* p, double upper, double lower);
PF_PixelFloat Pixel16ToF(PF_Pixel16 const* p);
PF_Pixel16 PixelFTo16(PF_PixelFloat const* p);  // a NaN channel gives 0

// All four channels alike, alpha included.
PF_PixelFloat operator*(double s, PF_PixelFloat const& p);  // in double, rounded to float
PF_PixelFloat operator*(PF_PixelFloat const& a, PF_PixelFloat const& b);
PF_PixelFloat operator+(PF_PixelFloat const& a, PF_PixelFloat const& b);
PF_PixelFloat operator-(PF_PixelFloat const& a, PF_PixelFloat const& b);
PF_PixelFloat operator!(PF_PixelFloat const& p);  // 1 - p

// Lays a over b. Modes: 1 normal, 2 add, 3 screen, 4 multiply; any other mode
// blends as normal.
enum { PixelMix_NORMAL = 1, PixelMix_ADD = 2, PixelMix_SCREEN = 3, PixelMix_MULTIPLY = 4 };
PF_PixelFloat PixelMixF(PF_PixelFloat const* a, PF_PixelFloat const* b, int mode);
PF_Pixel PixelMix8(PF_Pixel const* a, PF_Pixel const* b, int mode);
PF_Pixel16 PixelMix16(PF_Pixel16 const* a, PF_Pixel16 const* b, int mode);

template <class T>
PF_PixelFloat toPixelF(T const* p);
template <class T>
T fromPixelF(PF_PixelFloat const* p);

template <>
inline PF_PixelFloat toPixelF<PF_Pixel>(PF_Pixel const* p) {
    return Pixel8ToF(p);
}
template <>
inline PF_PixelFloat toPixelF<PF_Pixel16>(PF_Pixel16 const* p) {
    return Pixel16ToF(p);
}
template <>
inline PF_PixelFloat toPixelF<PF_PixelFloat>(PF_PixelFloat const* p) {
    return *p;
}
template <>
inline PF_Pixel fromPixelF<PF_Pixel>(PF_PixelFloat const* p) {
    return PixelFTo8(p);
}
template <>
inline PF_Pixel16 fromPixelF<PF_Pixel16>(PF_PixelFloat const* p) {
    return PixelFTo16(p);
}
template <>
inline PF_PixelFloat fromPixelF<PF_PixelFloat>(PF_PixelFloat const* p) {
    return *p;
}

// Point samplers; pixel (i, j) sits at x = i, y = j. Outside the world, on a
// world without pixels or data, and at non-finite coordinates they give the
// all-zero pixel. Both return 0. Instantiated for PF_Pixel, PF_Pixel16 and
// PF_PixelFloat.
template <class T>
int NearestNeighbor(PF_LayerDef* world, double x, double y, T* out);
// Interpolates between pixel centres; within one pixel outside them the edge
// pixels fade out through their alpha.
template <class T>
int Bilinear(PF_LayerDef* world, double x, double y, T* out);

extern template int NearestNeighbor<PF_Pixel>(PF_LayerDef*, double, double, PF_Pixel*);
extern template int NearestNeighbor<PF_Pixel16>(PF_LayerDef*, double, double, PF_Pixel16*);
extern template int NearestNeighbor<PF_PixelFloat>(PF_LayerDef*, double, double, PF_PixelFloat*);
extern template int Bilinear<PF_Pixel>(PF_LayerDef*, double, double, PF_Pixel*);
extern template int Bilinear<PF_Pixel16>(PF_LayerDef*, double, double, PF_Pixel16*);
extern template int Bilinear<PF_PixelFloat>(PF_LayerDef*, double, double, PF_PixelFloat*);
