// SliceSums' loops for AVX2: this source alone is compiled with -mavx2, and its loops are
// called only where the processor has AVX2.

#include "slicekernels.h"
#include "slicesums.h"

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
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
    // As the parser's comparisons: false with a NaN, but for "not equal".
    static V less(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static V lessOrEqual(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static V equal(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static V notEqual(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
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

using Kernels = SliceKernels<Lanes>;

} // namespace

const SliceSums::Path& SliceSums::avx2Path()
{
    static const Path path{"AVX2",
                           Kernels::addRows,
                           Kernels::addColumns,
                           Kernels::addSelectedRows,
                           Kernels::addSelectedColumns,
                           Kernels::addComparedRows,
                           Kernels::addComparedColumns};
    return path;
}
