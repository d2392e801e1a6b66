// SliceSums' loops for SSE2, which every x86-64 processor has.

#include "slicekernels.h"
#include "slicesums.h"

#include <emmintrin.h>

namespace {

struct Lanes
{
    using V = __m128d;
    static constexpr int width = 2;
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V zero() { return _mm_setzero_pd(); }
    static V all(double v) { return _mm_set1_pd(v); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V div(V a, V b) { return _mm_div_pd(a, b); }
    // As the parser's comparisons: false with a NaN, but for "not equal".
    static V less(V a, V b) { return _mm_cmplt_pd(a, b); }
    static V lessOrEqual(V a, V b) { return _mm_cmple_pd(a, b); }
    static V equal(V a, V b) { return _mm_cmpeq_pd(a, b); }
    static V notEqual(V a, V b) { return _mm_cmpneq_pd(a, b); }
    static V select(V mask, V v) { return _mm_and_pd(mask, v); }
    // The square of rows[0 .. 2) at columns k .. k + 1, transposed: t[c] holds column
    // k + c of the two rows.
    static void columns(const double* const* rows, int k, V* t)
    {
        const V a = _mm_loadu_pd(rows[0] + k);
        const V b = _mm_loadu_pd(rows[1] + k);
        t[0] = _mm_unpacklo_pd(a, b);
        t[1] = _mm_unpackhi_pd(a, b);
    }
};

using Kernels = SliceKernels<Lanes>;

} // namespace

const SliceSums::Path& SliceSums::sse2Path()
{
    static const Path path{"SSE2",
                           Kernels::addRows,
                           Kernels::addColumns,
                           Kernels::addSelectedRows,
                           Kernels::addSelectedColumns,
                           Kernels::addComparedRows,
                           Kernels::addComparedColumns};
    return path;
}
