#include "colourmap.h"

#include <cmath>

namespace {

// Viridis at 0, 0.1, ..., 1 (matplotlib's table), interpolated linearly between.
constexpr int anchors[11][3] = {
    {68, 1, 84},    {72, 36, 117},  {65, 68, 135},  {53, 95, 141},  {42, 120, 142}, {33, 145, 140},
    {34, 168, 132}, {68, 191, 112}, {122, 209, 81}, {189, 223, 38}, {253, 231, 37},
};

} // namespace

QRgb ColourMap::viridis(double t)
{
    if (std::isnan(t))
        return nanColour();
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double scaled = t * 10;
    const int i = scaled >= 10 ? 9 : int(scaled);
    const double f = scaled - i;
    int c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = int(std::lround(anchors[i][k] + (anchors[i + 1][k] - anchors[i][k]) * f));
    return qRgb(c[0], c[1], c[2]);
}

QRgb ColourMap::nanColour()
{
    return qRgb(200, 200, 200);
}
