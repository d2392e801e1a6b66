// The limit's loops for AVX2: this file alone is compiled with -mavx2, and is called only
// where the processor has AVX2.

#include "averaginglimitkernels.h"

#include <immintrin.h>

namespace {

struct Lanes
{
    using V = __m256d;
    static constexpr int width = 4;
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V zero() { return _mm256_setzero_pd(); }
    static V all(double v) { return _mm256_set1_pd(v); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V greater(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static V select(V mask, V v) { return _mm256_and_pd(mask, v); }
    // The square of rows[0 .. 4) at columns k .. k + 3, transposed: t[c] holds column
    // k + c of the four rows. Halves of rows are loaded into the two lanes of 128 bits,
    // so that only in-lane shuffles are left.
    static void columns(const double* const* rows, int k, V* t)
    {
        const V r0 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(rows[0] + k)),
                                          _mm_loadu_pd(rows[2] + k), 1);
        const V r1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(rows[1] + k)),
                                          _mm_loadu_pd(rows[3] + k), 1);
        const V r2 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(rows[0] + k + 2)),
                                          _mm_loadu_pd(rows[2] + k + 2), 1);
        const V r3 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(rows[1] + k + 2)),
                                          _mm_loadu_pd(rows[3] + k + 2), 1);
        t[0] = _mm256_unpacklo_pd(r0, r1);
        t[1] = _mm256_unpackhi_pd(r0, r1);
        t[2] = _mm256_unpacklo_pd(r2, r3);
        t[3] = _mm256_unpackhi_pd(r2, r3);
    }
};

using Kernels = AveragingLimitKernels<Lanes>;

} // namespace

const AveragingLimitPath& averagingLimitAvx2()
{
    static const AveragingLimitPath path{"AVX2",
                                         Kernels::bandRows,
                                         Kernels::bandColumns,
                                         Kernels::pointRows,
                                         Kernels::pointColumns,
                                         Kernels::sum};
    return path;
}
