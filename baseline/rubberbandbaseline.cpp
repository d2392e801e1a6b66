#include "rubberbandbaseline.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::string RubberbandBaseline::fit(const double* coordinates, const double* values,
                                    const unsigned char* selected, std::size_t count,
                                    double* baseline)
{
    // The usable points in ascending coordinate order: a grid's axis rises or falls,
    // so sorting is needed only for an axis in no order.
    m_order.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if ((selected == nullptr || selected[i] != 0) && !std::isnan(values[i]))
            m_order.push_back(i);
    }
    if (m_order.empty())
        return "a rubber band needs at least 1 point to lie under, the spectrum has 0 "
               "(selected and not NaN)";
    const auto before = [&](std::size_t a, std::size_t b) {
        return coordinates[a] < coordinates[b] ||
               (coordinates[a] == coordinates[b] && values[a] < values[b]);
    };
    if (!std::is_sorted(m_order.begin(), m_order.end(), before)) {
        std::reverse(m_order.begin(), m_order.end());
        if (!std::is_sorted(m_order.begin(), m_order.end(), before))
            std::sort(m_order.begin(), m_order.end(), before);
    }

    // Andrew's monotone chain, lower half: a vertex that does not turn left (counter-
    // clockwise) on the way to the next point lies on or above the chord and goes.
    m_hullX.clear();
    m_hullZ.clear();
    for (std::size_t index : m_order) {
        const double x = coordinates[index];
        const double z = values[index];
        // Of points at one coordinate the lowest, which comes first, is the one below.
        if (!m_hullX.empty() && x == m_hullX.back())
            continue;
        while (m_hullX.size() >= 2) {
            const std::size_t last = m_hullX.size() - 1;
            const double ax = m_hullX[last - 1];
            const double az = m_hullZ[last - 1];
            const double cross = (m_hullX[last] - ax) * (z - az) - (m_hullZ[last] - az) * (x - ax);
            if (cross > 0)
                break;
            m_hullX.pop_back();
            m_hullZ.pop_back();
        }
        m_hullX.push_back(x);
        m_hullZ.push_back(z);
    }

    // Between vertices k-1 and k, where hullX[k-1] <= x < hullX[k]; flat outside.
    const std::size_t vertices = m_hullX.size();
    for (std::size_t i = 0; i < count; ++i) {
        const double x = coordinates[i];
        if (std::isnan(values[i])) {
            baseline[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        const std::size_t k = static_cast<std::size_t>(
            std::upper_bound(m_hullX.begin(), m_hullX.end(), x) - m_hullX.begin());
        if (k == 0) {
            baseline[i] = m_hullZ.front();
        } else if (k == vertices) {
            baseline[i] = m_hullZ.back();
        } else {
            const double fraction = (x - m_hullX[k - 1]) / (m_hullX[k] - m_hullX[k - 1]);
            baseline[i] = m_hullZ[k - 1] + fraction * (m_hullZ[k] - m_hullZ[k - 1]);
        }
    }
    return {};
}
