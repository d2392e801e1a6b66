#ifndef TOLMARA_RUBBERBANDBASELINE_H
#define TOLMARA_RUBBERBANDBASELINE_H

#include <cstddef>
#include <string>
#include <vector>

/**
 * The rubber band under a spectrum: the lower convex hull of its usable points
 * (selected, value not NaN), found by the monotone chain over the points in coordinate
 * order, linear between the hull's vertices and flat beyond its first and last vertex.
 * Buffers are kept between spectra.
 */
class RubberbandBaseline
{
public:
    /**
     * Writes the rubber band under the usable points of the spectrum of @p count points
     * at @p coordinates with @p values to @p baseline, at every point, NaN where the
     * value is NaN. A point is usable when its @p selected flag is not 0 (every point
     * when @p selected is null) and its value is not NaN. The coordinates may rise, fall
     * or come in any order; they are expected not to repeat (a grid's axis). @p baseline
     * must not overlap the inputs. Returns an empty text, or why there is no band (no
     * usable point; then @p baseline is left as it was).
     */
    std::string fit(const double* coordinates, const double* values, const unsigned char* selected,
                    std::size_t count, double* baseline);

private:
    std::vector<std::size_t> m_order;
    std::vector<double> m_hullX;
    std::vector<double> m_hullZ;
};

#endif
