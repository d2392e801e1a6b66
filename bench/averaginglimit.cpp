#include "averaginglimit.h"

#include "averaginglimitkernels.h"
#include "uppervectorstate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// The loops of the instruction set in use: AVX2 where the processor has it, unless
// TOLMARA_VECTOR=sse2 asks for the SSE2 loops (as it does of the filter).
const AveragingLimitPath& path()
{
    static const AveragingLimitPath& chosen = []() -> const AveragingLimitPath& {
        const char* asked = std::getenv("TOLMARA_VECTOR");
        if (asked && std::strcmp(asked, "sse2") == 0)
            return averagingLimitSse2();
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return averagingLimitAvx2();
        return averagingLimitSse2();
    }();
    return chosen;
}

// The value log10(z): the same loops in plain C++, eight slices abreast.
void log10Bands(const double* z, int nx, const std::vector<int>& rows, const std::vector<Run>& runs,
                bool perX, AveragingLimit::Slices& slices)
{
    const auto value = [](double v) { return std::log10(v); };
    const int rowCount = int(rows.size());
    if (perX) {
        double* sums = slices.means.data();
        for (int j : rows) {
            const double* row = z + std::ptrdiff_t(nx) * j;
            for (const Run& run : runs)
                for (int i = run.begin; i < run.end; ++i)
                    sums[i] += value(row[i]);
        }
        return;
    }
    for (int g = 0; g < rowCount; g += rowsAtOnce) {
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
        for (int k = 0; k < count; ++k)
            slices.means[std::size_t(rows[std::size_t(g + k)])] = s[k];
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
        std::vector<const double*> lines;
        for (int j : rows)
            lines.push_back(z + std::ptrdiff_t(nx) * j);
        std::vector<int> begins;
        std::vector<int> ends;
        int selected = 0;
        for (const Run& run : runs) {
            begins.push_back(run.begin);
            ends.push_back(run.end);
            selected += run.end - run.begin;
        }
        if (value == Value::Log10Z) {
            log10Bands(z, nx, rows, runs, perX, slices);
        } else if (perX) {
            path().bandColumns(lines.data(), int(lines.size()), begins.data(), ends.data(),
                               int(runs.size()), value == Value::ZSquared, slices.means.data());
        } else {
            std::vector<double> sums(rows.size(), 0.0);
            path().bandRows(lines.data(), int(lines.size()), begins.data(), ends.data(),
                            int(runs.size()), value == Value::ZSquared, sums.data());
            for (std::size_t r = 0; r < rows.size(); ++r)
                slices.means[std::size_t(rows[r])] = sums[r];
        }
        if (perX) {
            for (const Run& run : runs)
                for (int i = run.begin; i < run.end; ++i)
                    slices.counts[std::size_t(i)] = int(rows.size());
        } else {
            for (int j : rows)
                slices.counts[std::size_t(j)] = selected;
        }
    } else {
        const int kind = range == Range::ZAbove ? 0 : 1;
        std::vector<double> counts(std::size_t(sliceCount), 0.0);
        if (perX)
            path().pointColumns(z, nx, ny, xs, ys, kind, lower, slices.means.data(), counts.data());
        else
            path().pointRows(z, nx, 0, ny, xs, ys, kind, lower, slices.means.data(), counts.data());
        for (int s = 0; s < sliceCount; ++s)
            slices.counts[std::size_t(s)] = int(counts[std::size_t(s)]);
    }

    for (int s = 0; s < sliceCount; ++s) {
        if (slices.counts[std::size_t(s)] != 0)
            slices.means[std::size_t(s)] /= slices.counts[std::size_t(s)];
    }
    return slices;
}

double AveragingLimit::sum(const double* values, std::size_t count)
{
    return path().sum(values, long(count));
}

const char* AveragingLimit::instructionSet()
{
    return path().name;
}
