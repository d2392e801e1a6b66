#include "heatmapaxis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

HeatMapAxis::HeatMapAxis(const QVector<double>& values)
{
    m_order.resize(values.size());
    std::iota(m_order.begin(), m_order.end(), 0);
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&](int a, int b) { return values[a] < values[b]; });
    double largest = 0;
    for (const int i : m_order) {
        m_values.append(values[i]);
        if (std::isfinite(values[i]))
            largest = std::max(largest, std::abs(values[i]));
    }
    const int n = int(m_values.size());
    if (n == 0)
        return;
    // Scaled so that the largest magnitude lies in [1, 2): no sum below overflows, and
    // the midpoints of denormals are exact.
    m_exponent = largest > 0 ? std::ilogb(largest) : 0;
    QVector<double> scaled(n);
    for (int k = 0; k < n; ++k)
        scaled[k] = std::ldexp(m_values[k], -m_exponent);
    m_edges.resize(n + 1);
    if (n == 1) {
        const double half = scaled[0] == 0 ? 0.5 : std::abs(scaled[0]) / 2;
        m_edges[0] = scaled[0] - half;
        m_edges[1] = scaled[0] + half;
    } else {
        for (int k = 1; k < n; ++k)
            m_edges[k] = scaled[k - 1] + (scaled[k] - scaled[k - 1]) / 2;
        m_edges[0] = scaled[0] - (scaled[1] - scaled[0]) / 2;
        m_edges[n] = scaled[n - 1] + (scaled[n - 1] - scaled[n - 2]) / 2;
    }
    if (!(m_edges[n] > m_edges[0])) {
        // Every value the same: one unit around it.
        m_edges[0] -= 0.5;
        m_edges[n] += 0.5;
    }
    const double extent = m_edges[n] - m_edges[0];
    for (int k = 0; k < n; ++k) {
        const double width = (m_edges[k + 1] - m_edges[k]) / extent;
        if (width > 0)
            m_narrowest = std::min(m_narrowest, width);
    }
}

int HeatMapAxis::placeOf(int index) const
{
    return int(m_order.indexOf(index));
}

int HeatMapAxis::cellAt(double fraction) const
{
    if (m_edges.isEmpty() || !(fraction >= 0 && fraction <= 1))
        return -1;
    const double at = m_edges.first() + fraction * (m_edges.last() - m_edges.first());
    // The last edge at or below the place; a place on the top edge is the last cell.
    const auto it = std::upper_bound(m_edges.begin(), m_edges.end(), at);
    return std::clamp(int(it - m_edges.begin()) - 1, 0, count() - 1);
}

double HeatMapAxis::cellLow(int k) const
{
    return (m_edges[k] - m_edges.first()) / (m_edges.last() - m_edges.first());
}

double HeatMapAxis::cellHigh(int k) const
{
    return (m_edges[k + 1] - m_edges.first()) / (m_edges.last() - m_edges.first());
}

double HeatMapAxis::fractionOf(double value) const
{
    if (m_edges.isEmpty())
        return -1;
    return (std::ldexp(value, -m_exponent) - m_edges.first()) / (m_edges.last() - m_edges.first());
}

double HeatMapAxis::valueAt(double fraction) const
{
    if (m_edges.isEmpty())
        return 0;
    const double scaled = m_edges.first() + fraction * (m_edges.last() - m_edges.first());
    const double largest = std::numeric_limits<double>::max();
    return std::clamp(std::ldexp(scaled, m_exponent), -largest, largest);
}
