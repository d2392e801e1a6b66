// The limit's loops for SSE2, which every x86-64 processor has.

#include "averaginglimitkernels.h"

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
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V greater(V a, V b) { return _mm_cmpgt_pd(a, b); } // false with a NaN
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

using Kernels = AveragingLimitKernels<Lanes>;

} // namespace

const AveragingLimitPath& averagingLimitSse2()
{
    static const AveragingLimitPath path{"SSE2",
                                         Kernels::bandRows,
                                         Kernels::bandColumns,
                                         Kernels::pointRows,
                                         Kernels::pointColumns,
                                         Kernels::sum};
    return path;
}
