#include "averaginglimit.h"

#include "uppervectorstate.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

constexpr int rowsAtOnce = 8;

struct Run
{
    int begin;
    int end;
};

// Calls use with the group's row count as a compile-time constant (.value).
template <typename Use> void withRowCount(int count, Use use)
{
    switch (count) {
    case 8:
        return use(std::integral_constant<int, 8>());
    case 7:
        return use(std::integral_constant<int, 7>());
    case 6:
        return use(std::integral_constant<int, 6>());
    case 5:
        return use(std::integral_constant<int, 5>());
    case 4:
        return use(std::integral_constant<int, 4>());
    case 3:
        return use(std::integral_constant<int, 3>());
    case 2:
        return use(std::integral_constant<int, 2>());
    default:
        return use(std::integral_constant<int, 1>());
    }
}

template <typename Value>
void sumBands(const double* z, int nx, const std::vector<int>& rows, const std::vector<Run>& runs,
              Value value, bool perX, AveragingLimit::Slices& slices)
{
    const int rowCount = int(rows.size());
    if (perX) {
        double* sums = slices.means.data();
        for (int j : rows) {
            const double* row = z + std::ptrdiff_t(nx) * j;
            for (const Run& run : runs)
                for (int i = run.begin; i < run.end; ++i)
                    sums[i] += value(row[i]);
        }
        for (const Run& run : runs)
            for (int i = run.begin; i < run.end; ++i)
                slices.counts[std::size_t(i)] = rowCount;
        return;
    }
    int selected = 0;
    for (const Run& run : runs)
        selected += run.end - run.begin;
    for (int g = 0; g < rowCount; g += rowsAtOnce) {
        // The last rows, fewer than eight, side by side too.
        const int count = std::min(rowsAtOnce, rowCount - g);
        const double* r[rowsAtOnce];
        double s[rowsAtOnce] = {};
        for (int k = 0; k < count; ++k)
            r[k] = z + std::ptrdiff_t(nx) * rows[std::size_t(g + k)];
        withRowCount(count, [&](auto lines) {
            for (const Run& run : runs)
                for (int i = run.begin; i < run.end; ++i)
                    for (int k = 0; k < lines.value; ++k)
                        s[k] += value(r[k][i]);
        });
        for (int k = 0; k < count; ++k) {
            slices.means[std::size_t(rows[std::size_t(g + k)])] = s[k];
            slices.counts[std::size_t(rows[std::size_t(g + k)])] = selected;
        }
    }
}

template <typename Selects>
void sumPoints(const double* z, int nx, int ny, const double* ys, Selects selects, bool perX,
               AveragingLimit::Slices& slices)
{
    if (perX) {
        double* sums = slices.means.data();
        int* counts = slices.counts.data();
        for (int j = 0; j < ny; ++j) {
            const double* row = z + std::ptrdiff_t(nx) * j;
            const double y = ys[j];
            for (int i = 0; i < nx; ++i) {
                const bool in = selects(i, y, row[i]);
                sums[i] += in ? row[i] : 0.0;
                counts[i] += in;
            }
        }
        return;
    }
    int j = 0;
    for (; j + rowsAtOnce <= ny; j += rowsAtOnce) {
        const double* r[rowsAtOnce];
        double y[rowsAtOnce];
        double s[rowsAtOnce] = {};
        int c[rowsAtOnce] = {};
        for (int k = 0; k < rowsAtOnce; ++k) {
            r[k] = z + std::ptrdiff_t(nx) * (j + k);
            y[k] = ys[j + k];
        }
        for (int i = 0; i < nx; ++i) {
            for (int k = 0; k < rowsAtOnce; ++k) {
                const bool in = selects(i, y[k], r[k][i]);
                s[k] += in ? r[k][i] : 0.0;
                c[k] += in;
            }
        }
        for (int k = 0; k < rowsAtOnce; ++k) {
            slices.means[std::size_t(j + k)] = s[k];
            slices.counts[std::size_t(j + k)] = c[k];
        }
    }
    for (; j < ny; ++j) {
        const double* row = z + std::ptrdiff_t(nx) * j;
        double s = 0.0;
        int c = 0;
        for (int i = 0; i < nx; ++i) {
            const bool in = selects(i, ys[j], row[i]);
            s += in ? row[i] : 0.0;
            c += in;
        }
        slices.means[std::size_t(j)] = s;
        slices.counts[std::size_t(j)] = c;
    }
}

} // namespace

AveragingLimit::Slices AveragingLimit::run(const double* xs, int nx, const double* ys, int ny,
                                           const double* z, Range range, double lower, double upper,
                                           Value value, bool perX)
{
    UpperVectorState::clear(); // as the filter does: the limit runs at full speed too
    Slices slices;
    const int sliceCount = perX ? nx : ny;
    slices.means.assign(std::size_t(sliceCount), 0.0);
    slices.counts.assign(std::size_t(sliceCount), 0);

    if (range == Range::XBand || range == Range::YBand) {
        std::vector<Run> runs;
        std::vector<int> rows;
        if (range == Range::XBand) {
            for (int i = 0; i < nx; ++i) {
                if (!(xs[i] > lower && xs[i] < upper))
                    continue;
                if (!runs.empty() && runs.back().end == i)
                    runs.back().end = i + 1;
                else
                    runs.push_back(Run{i, i + 1});
            }
            for (int j = 0; j < ny; ++j)
                rows.push_back(j);
        } else {
            if (nx > 0)
                runs.push_back(Run{0, nx});
            for (int j = 0; j < ny; ++j)
                if (ys[j] > lower && ys[j] < upper)
                    rows.push_back(j);
        }
        switch (value) {
        case Value::Z:
            sumBands(
                z, nx, rows, runs, [](double v) { return v; }, perX, slices);
            break;
        case Value::ZSquared:
            sumBands(
                z, nx, rows, runs, [](double v) { return v * v; }, perX, slices);
            break;
        case Value::Log10Z:
            sumBands(
                z, nx, rows, runs, [](double v) { return std::log10(v); }, perX, slices);
            break;
        }
    } else if (range == Range::ZAbove) {
        sumPoints(
            z, nx, ny, ys, [lower](int, double, double v) { return v > lower; }, perX, slices);
    } else {
        sumPoints(
            z, nx, ny, ys, [xs, lower](int i, double y, double) { return xs[i] + y > lower; }, perX,
            slices);
    }

    for (int s = 0; s < sliceCount; ++s) {
        if (slices.counts[std::size_t(s)] != 0)
            slices.means[std::size_t(s)] /= slices.counts[std::size_t(s)];
    }
    return slices;
}

double AveragingLimit::sum(const double* values, std::size_t count)
{
    double s[rowsAtOnce] = {};
    std::size_t i = 0;
    for (; i + rowsAtOnce <= count; i += rowsAtOnce)
        for (int k = 0; k < rowsAtOnce; ++k)
            s[k] += values[i + std::size_t(k)];
    for (; i < count; ++i)
        s[0] += values[i];
    double total = 0;
    for (double v : s)
        total += v;
    return total;
}
