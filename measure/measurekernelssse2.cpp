// MeasureKernels' loops for SSE2, which every x86-64 processor has.

#include "measurekernels.h"
#include "measureloops.h"
#include "measurerowloops.h"

#include <emmintrin.h>

namespace {

struct Tag
{
};
using Loops = MeasureLoops<Tag>;

struct Lanes
{
    using V = __m128d;
    static constexpr int width = 2;
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V all(double v) { return _mm_set1_pd(v); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V both(V a, V b) { return _mm_and_pd(a, b); }
    static V equal(V a, V b) { return _mm_cmpeq_pd(a, b); }
    // As the parser's comparisons: false with a NaN, but for "not equal".
    static V less(V a, V b) { return _mm_cmplt_pd(a, b); }
    static V lessOrEqual(V a, V b) { return _mm_cmple_pd(a, b); }
    static V notEqual(V a, V b) { return _mm_cmpneq_pd(a, b); }
    static V ordered(V v) { return _mm_cmpord_pd(v, v); }
    static bool anyUnordered(V v) { return _mm_movemask_pd(_mm_cmpunord_pd(v, v)) != 0; }
    static V notZero(V v) { return _mm_cmpneq_pd(v, _mm_setzero_pd()); }
    static V notAtLeast(V a, V b) { return _mm_cmpnge_pd(a, b); }
    static V notAtMost(V a, V b) { return _mm_cmpnle_pd(a, b); }
    // a where the mask is set, b elsewhere.
    static V blend(V mask, V a, V b)
    {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    }
    // a where a is below (above) b, b elsewhere: b where either is NaN or the two are
    // equal, zeros of either sign too.
    static V min(V a, V b) { return _mm_min_pd(a, b); }
    static V max(V a, V b) { return _mm_max_pd(a, b); }
    // The smallest (largest) of the lanes, none being NaN; of zeros of either sign any.
    static double smallest(V v) { return _mm_cvtsd_f64(_mm_min_sd(v, _mm_unpackhi_pd(v, v))); }
    static double largest(V v) { return _mm_cvtsd_f64(_mm_max_sd(v, _mm_unpackhi_pd(v, v))); }
    // Bit t set where lane t of the mask is.
    static int bits(V mask) { return _mm_movemask_pd(mask); }
    // The square of lines[0 .. 2) at columns k .. k + 1, transposed: t[c] holds column
    // k + c of the two lines.
    static void columns(const double* const* lines, int k, V* t)
    {
        const V a = _mm_loadu_pd(lines[0] + k);
        const V b = _mm_loadu_pd(lines[1] + k);
        t[0] = _mm_unpacklo_pd(a, b);
        t[1] = _mm_unpackhi_pd(a, b);
    }
    static V column(const double* const* lines, int k)
    {
        return _mm_set_pd(lines[1][k], lines[0][k]);
    }
};
using RowLoops = MeasureRowLoops<Lanes>;

} // namespace

const MeasureKernels::Path& MeasureKernels::sse2Path()
{
    static const Path path{"SSE2",
                           Loops::addSums,
                           Loops::addMins,
                           Loops::addMaxes,
                           Loops::addTrapezoids,
                           RowLoops::addRows,
                           Loops::addRowsAcross};
    return path;
}
