/*
 * Defines the nine sample offsets inside a pixel and fills the per-frame camera grid. For every
 * output column and row, it stores the col0·X and col1·Y products at three sample offsets, so each
 * pixel's rays are built from shared products instead of recomputed ones.
 */
#include "RenderCamera.h"

const MsaaPoint msaa_sampling_point[9] = {
    {1.0 / 2, 1.0 / 2},                                                        // centre
    {1.0 / 6, 1.0 / 2}, {1.0 / 2, 5.0 / 6}, {5.0 / 6, 1.0 / 2}, {1.0 / 2, 1.0 / 6},  // edges
    {1.0 / 6, 1.0 / 6}, {1.0 / 6, 5.0 / 6}, {5.0 / 6, 1.0 / 6}, {5.0 / 6, 5.0 / 6},  // corners
};

void prepareCameraGrid(const RenderInfo& info, CameraGrid& grid) {
    // Reset first, so a frame with fast paths off or no output keeps an empty grid with known
    // false.
    grid = CameraGrid();
    if (!info.fastPaths || !info.output) return;
    const int w = info.output->width, h = info.output->height;
    if (w <= 0 || h <= 0) return;
    // Offsets 1/6, 1/2 and 5/6 in both axes; s = 1 is the centre, s = 0 and s = 2 are the two
    // corner offsets.
    const double k[3] = {msaa_sampling_point[5].x, msaa_sampling_point[0].x, msaa_sampling_point[8].x};
    grid.rays = cameraRays(info);
    grid.colX.resize(2 * static_cast<size_t>(w));
    grid.colTerm.resize(3 * static_cast<size_t>(w));
    grid.rowTerm.resize(3 * static_cast<size_t>(h));
    for (int x = 0; x < w; ++x)
        for (int s = 0; s < 3; ++s) {
            const float X = screenX(info, x, k[s]);
            grid.colTerm[3 * static_cast<size_t>(x) + s] = grid.rays.c0 * X;
            // colX keeps only the corner offsets' X: s = 0 goes to slot 0 and s = 2 to slot 1.
            if (s != 1) grid.colX[2 * static_cast<size_t>(x) + s / 2] = X;
        }
    for (int y = 0; y < h; ++y)
        for (int s = 0; s < 3; ++s) grid.rowTerm[3 * static_cast<size_t>(y) + s] = grid.rays.c1 * screenY(info, y, k[s]);
    // the smallest M with i · M / 2^64 rounding down to i / w for every 32-bit i
    if (w > 1) grid.divMagic = UINT64_MAX / static_cast<std::uint64_t>(w) + 1;
    grid.width = w;
    grid.height = h;
    grid.known = true;
}
