// MeasureKernels' loops for SSE2, which every x86-64 processor has.

#include "measureacrossloops.h"
#include "measurekernels.h"
#include "measureloops.h"
#include "measurerowloops.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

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
    // + 1 where the mask is set, the counts being 64-bit integers in the lanes (a set
    // lane is -1 as an integer).
    static V countIn(V counts, V mask)
    {
        return _mm_castsi128_pd(_mm_sub_epi64(_mm_castpd_si128(counts), _mm_castpd_si128(mask)));
    }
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

// What the loops over rows across take beyond Lanes: min and max as the instructions
// give them, NaN tests of pairs, masks, and the slices' counts and positions (64-bit
// integers) in the lanes, blended through the same masks.
struct AcrossLanes : Lanes
{
    static constexpr int allLanes = 0x3;
    static double infinity() { return __builtin_inf(); }
    static V none() { return _mm_setzero_pd(); }
    static V either(V a, V b) { return _mm_or_pd(a, b); }
    static V unordered(V a, V b) { return _mm_cmpunord_pd(a, b); }
    static int mask(V v) { return _mm_movemask_pd(v); }
    static bool any(V v) { return _mm_movemask_pd(v) != 0; }
    // v where v is below (above) best, else best: best where either is NaN or they are equal.
    static V smaller(V v, V best) { return _mm_min_pd(v, best); }
    static V larger(V v, V best) { return _mm_max_pd(v, best); }
    static V loadPositions(const std::int64_t* p)
    {
        return _mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static void storePositions(std::int64_t* p, V v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_castpd_si128(v));
    }
    static V position(std::int64_t p) { return _mm_castsi128_pd(_mm_set1_epi64x(p)); }
    static void setPositions(std::int64_t* p, std::int64_t value)
    {
        storePositions(p, position(value));
    }
    static void addToCounts(std::int64_t* p, std::int64_t k)
    {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi64(c, _mm_set1_epi64x(k)));
    }
    // Every lane's flag set: two bytes of 1.
    static void setFlags(std::uint8_t* p)
    {
        const std::uint16_t ones = 0x0101u;
        std::memcpy(p, &ones, sizeof ones);
    }
    // The lanes whose position is @p p: both 32-bit halves equal.
    static V follows(const std::int64_t* positions, std::int64_t p)
    {
        const __m128i halves = _mm_cmpeq_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(positions)), _mm_set1_epi64x(p));
        return _mm_castsi128_pd(
            _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1))));
    }
};
using AcrossLoops = MeasureAcrossLoops<AcrossLanes, Loops>;

} // namespace

const MeasureKernels::Path& MeasureKernels::sse2Path()
{
    static const Path path{"SSE2",
                           Loops::addSums,
                           Loops::addMins,
                           Loops::addMaxes,
                           Loops::addTrapezoids,
                           RowLoops::addRows,
                           AcrossLoops::addRowsAcross,
                           RowLoops::bestOfRows};
    return path;
}
