// MeasureKernels' loops for AVX2: this source alone is compiled with -mavx2, and its loops
// are called only where the processor has AVX2.

#include "measureacrossloops.h"
#include "measurekernels.h"
#include "measureloops.h"
#include "measurerowloops.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace {

struct Tag
{
};
using Loops = MeasureLoops<Tag>;

struct Lanes
{
    using V = __m256d;
    static constexpr int width = 4;
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V all(double v) { return _mm256_set1_pd(v); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V both(V a, V b) { return _mm256_and_pd(a, b); }
    static V equal(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    // As the parser's comparisons: false with a NaN, but for "not equal".
    static V less(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static V lessOrEqual(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static V notEqual(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
    // + 1 where the mask is set, the counts being 64-bit integers in the lanes (a set
    // lane is -1 as an integer).
    static V countIn(V counts, V mask)
    {
        return _mm256_castsi256_pd(
            _mm256_sub_epi64(_mm256_castpd_si256(counts), _mm256_castpd_si256(mask)));
    }
    static V ordered(V v) { return _mm256_cmp_pd(v, v, _CMP_ORD_Q); }
    static bool anyUnordered(V v)
    {
        return _mm256_movemask_pd(_mm256_cmp_pd(v, v, _CMP_UNORD_Q)) != 0;
    }
    static V notZero(V v) { return _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_NEQ_UQ); }
    static V notAtLeast(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NGE_UQ); }
    static V notAtMost(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NLE_UQ); }
    // a where the mask is set, b elsewhere.
    static V blend(V mask, V a, V b) { return _mm256_blendv_pd(b, a, mask); }
    // a where a is below (above) b, b elsewhere: b where either is NaN or the two are
    // equal, zeros of either sign too.
    static V min(V a, V b) { return _mm256_min_pd(a, b); }
    static V max(V a, V b) { return _mm256_max_pd(a, b); }
    // The smallest (largest) of the lanes, none being NaN; of zeros of either sign any.
    static double smallest(V v)
    {
        const __m128d m = _mm_min_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
        return _mm_cvtsd_f64(_mm_min_sd(m, _mm_unpackhi_pd(m, m)));
    }
    static double largest(V v)
    {
        const __m128d m = _mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
        return _mm_cvtsd_f64(_mm_max_sd(m, _mm_unpackhi_pd(m, m)));
    }
    // Bit t set where lane t of the mask is.
    static int bits(V mask) { return _mm256_movemask_pd(mask); }
    // The square of lines[0 .. 4) at columns k .. k + 3, transposed: t[c] holds column
    // k + c of the four lines. Halves of lines go into the two lanes of 128 bits, so
    // that only in-lane shuffles are left.
    static void columns(const double* const* lines, int k, V* t)
    {
        const V r0 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lines[0] + k)),
                                          _mm_loadu_pd(lines[2] + k), 1);
        const V r1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lines[1] + k)),
                                          _mm_loadu_pd(lines[3] + k), 1);
        const V r2 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lines[0] + k + 2)),
                                          _mm_loadu_pd(lines[2] + k + 2), 1);
        const V r3 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lines[1] + k + 2)),
                                          _mm_loadu_pd(lines[3] + k + 2), 1);
        t[0] = _mm256_unpacklo_pd(r0, r1);
        t[1] = _mm256_unpackhi_pd(r0, r1);
        t[2] = _mm256_unpacklo_pd(r2, r3);
        t[3] = _mm256_unpackhi_pd(r2, r3);
    }
    static V column(const double* const* lines, int k)
    {
        return _mm256_set_pd(lines[3][k], lines[2][k], lines[1][k], lines[0][k]);
    }
};
using RowLoops = MeasureRowLoops<Lanes>;

// What the loops over rows across take beyond Lanes: min and max as the instructions
// give them, NaN tests of pairs, masks, and the slices' counts and positions (64-bit
// integers) in the lanes, blended through the same masks.
struct AcrossLanes : Lanes
{
    static constexpr int allLanes = 0xf;
    static double infinity() { return __builtin_inf(); }
    static V none() { return _mm256_setzero_pd(); }
    static V either(V a, V b) { return _mm256_or_pd(a, b); }
    static V unordered(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_UNORD_Q); }
    static int mask(V v) { return _mm256_movemask_pd(v); }
    static bool any(V v) { return _mm256_movemask_pd(v) != 0; }
    // v where v is below (above) best, else best: best where either is NaN or they are equal.
    static V smaller(V v, V best) { return _mm256_min_pd(v, best); }
    static V larger(V v, V best) { return _mm256_max_pd(v, best); }
    static V loadPositions(const std::int64_t* p)
    {
        return _mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static void storePositions(std::int64_t* p, V v)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_castpd_si256(v));
    }
    static V position(std::int64_t p) { return _mm256_castsi256_pd(_mm256_set1_epi64x(p)); }
    static void setPositions(std::int64_t* p, std::int64_t value)
    {
        storePositions(p, position(value));
    }
    static void addToCounts(std::int64_t* p, std::int64_t k)
    {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                            _mm256_add_epi64(c, _mm256_set1_epi64x(k)));
    }
    // Every lane's flag set: four bytes of 1.
    static void setFlags(std::uint8_t* p)
    {
        const std::uint32_t ones = 0x01010101u;
        std::memcpy(p, &ones, sizeof ones);
    }
    // The lanes whose position is @p p.
    static V follows(const std::int64_t* positions, std::int64_t p)
    {
        return _mm256_castsi256_pd(
            _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions)),
                               _mm256_set1_epi64x(p)));
    }
};
using AcrossLoops = MeasureAcrossLoops<AcrossLanes, Loops>;

} // namespace

const MeasureKernels::Path& MeasureKernels::avx2Path()
{
    static const Path path{"AVX2",
                           Loops::addSums,
                           Loops::addMins,
                           Loops::addMaxes,
                           Loops::addTrapezoids,
                           RowLoops::addRows,
                           AcrossLoops::addRowsAcross,
                           RowLoops::bestOfRows};
    return path;
}
