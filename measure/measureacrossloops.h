#ifndef TOLMARA_MEASUREACROSSLOOPS_H
#define TOLMARA_MEASUREACROSSLOOPS_H

#include "measurekernels.h"

#include <cstddef>
#include <cstdint>

/**
 * MeasureKernels::addRowsAcross, written once over a vector type: the next rows of
 * slices fed across (MeasureKernels::rowsAcrossOf: eight, sixteen for the integral; one
 * slice per x, one lane a slice, each slice taking its rows in ascending order), in one
 * pass over the slices' state. Lanes gives the vector type and its operations
 * (AcrossLanes in each instruction set's source); Careful is the plain loops
 * (MeasureLoops), which take what these do not: the slices past the last whole vector,
 * and every vector whose quick result cannot be trusted.
 *
 * Where every point of a slice is selected (test None), the quick loops do only what
 * the slice needs when no value is NaN, which is how a band's columns come:
 * - sums: the plain additions in row order. A sum that did not come out NaN met no NaN
 *   value, so nothing was to be left out and it is the careful walk's to the bit, with
 *   every row counted;
 * - min and max without their coordinate: x86's min and max of (v, best) give best
 *   where v is NaN or the two are equal, and v only where it is below (above) best:
 *   exactly the careful rule, the first of equal values and of zeros of either sign
 *   kept. A best not yet set (NaN) starts from +inf (-inf), which v replaces unless it
 *   is that infinity too, the same value. The rows are tested for NaN in pairs; a
 *   vector that met one is walked again carefully, so the counts stay exact;
 * - the integral: every point kept, every row joins the one before (the first where the
 *   slice's last kept point is the row before), the trapezoids in the careful order of
 *   operations; a sum that came out NaN, or a vector whose lanes do not all join the
 *   row before alike, is walked carefully.
 * min, max and the integral fetch their rows' points a few cache lines ahead: with this
 * much work per point the processor on its own keeps too few loads under way.
 * The integral with a test on the values takes each lane's test, joins, counts and
 * last kept point in the lanes, as the careful loop does one slice at a time.
 */
template <typename Lanes, typename Careful> class MeasureAcrossLoops
{
public:
    using V = typename Lanes::V;
    using Op = MeasureKernels::RowOperation;
    using Selection = MeasureKernels::RowSelection;
    using State = MeasureKernels::AcrossState;
    static constexpr int width = Lanes::width;
    static constexpr int rows = MeasureKernels::rowsAcross;
    static constexpr int trapezoidRows = MeasureKernels::trapezoidRowsAcross;
    /** How far ahead of the slices taken the integral's rows are fetched, in doubles. */
    static constexpr std::size_t prefetchDistance = 64;
    /** The same for min and max, whose loop does less per point and so runs further ahead. */
    static constexpr std::size_t bestsPrefetchDistance = 128;

    static void addRowsAcross(Op operation, const State& s, const double* const* lines,
                              const double* coordinates, int test, double constant,
                              std::int64_t position, std::size_t n)
    {
        std::size_t done = 0;
        if (operation == Op::Sum && test == Selection::None)
            done = plainSums(s, lines, coordinates, position, n);
        else if (operation == Op::Min && test == Selection::None && !s.bestAt)
            done = plainBests<true>(s, lines, coordinates, position, n);
        else if (operation == Op::Max && test == Selection::None && !s.bestAt)
            done = plainBests<false>(s, lines, coordinates, position, n);
        else if (operation == Op::Trapezoid)
            done = trapezoidsWith(test, s, lines, coordinates, constant, position, n);
        if (done < n)
            careful(operation, s, lines, coordinates, test, constant, position, done, n - done);
    }

private:
    // The careful loops over the @p n slices from @p first on: kept out of the quick
    // loops, which call it only where a vector met a NaN.
    __attribute__((noinline)) static void
    careful(Op operation, const State& s, const double* const* lines, const double* coordinates,
            int test, double constant, std::int64_t position, std::size_t first, std::size_t n)
    {
        const State at{s.sum + first,       s.count + first,
                       s.best + first,      s.bestAt ? s.bestAt + first : nullptr,
                       s.lastKept + first,  s.lastCoordinate + first,
                       s.lastValue + first, s.hasArea + first};
        const double* line[MeasureKernels::mostRowsAcross];
        for (int r = 0; r < MeasureKernels::rowsAcrossOf(operation); ++r)
            line[r] = lines[r] + first;
        Careful::addRowsAcross(operation, at, line, coordinates, test, constant, position, n);
    }

    static std::size_t plainSums(const State& s, const double* const* lines,
                                 const double* coordinates, std::int64_t position, std::size_t n)
    {
        const double* line[rows];
        for (int r = 0; r < rows; ++r)
            line[r] = lines[r];
        double* const sums = s.sum;
        std::int64_t* const counts = s.count;
        std::size_t i = 0;
        for (; i + width <= n; i += width) {
            V sum = Lanes::load(sums + i);
            for (int r = 0; r < rows; ++r)
                sum = Lanes::add(sum, Lanes::load(line[r] + i));
            if (Lanes::anyUnordered(sum)) {
                careful(Op::Sum, s, lines, coordinates, Selection::None, 0, position, i, width);
                continue;
            }
            Lanes::store(sums + i, sum);
            Lanes::addToCounts(counts + i, rows);
        }
        return i;
    }

    // The bests of the vector of slices at @p i over the eight rows, or the careful walk
    // where one of its points is NaN.
    template <bool Min>
    static void bestsOfVector(const State& s, const double* const* lines, const double* const* line,
                              const double* coordinates, std::int64_t position, V start,
                              std::size_t i)
    {
        const V before = Lanes::load(s.best + i);
        V best = Lanes::blend(Lanes::unordered(before, before), start, before);
        V nan = Lanes::none();
        for (int r = 0; r < rows; r += 2) {
            const V a = Lanes::load(line[r] + i);
            const V b = Lanes::load(line[r + 1] + i);
            nan = Lanes::either(nan, Lanes::unordered(a, b));
            best = Min ? Lanes::smaller(a, best) : Lanes::larger(a, best);
            best = Min ? Lanes::smaller(b, best) : Lanes::larger(b, best);
        }
        if (Lanes::any(nan)) {
            careful(Min ? Op::Min : Op::Max, s, lines, coordinates, Selection::None, 0, position, i,
                    width);
            return;
        }
        // Every row kept: the best is set, even where it is still the start.
        Lanes::store(s.best + i, best);
        Lanes::addToCounts(s.count + i, rows);
    }

    template <bool Min>
    static std::size_t plainBests(const State& s, const double* const* lines,
                                  const double* coordinates, std::int64_t position, std::size_t n)
    {
        static_assert(rows % 2 == 0, "the rows are tested for NaN in pairs");
        static_assert(8 % width == 0, "a cache line holds whole vectors");
        const double* line[rows];
        for (int r = 0; r < rows; ++r)
            line[r] = lines[r];
        const V start = Lanes::all(Min ? Lanes::infinity() : -Lanes::infinity());
        std::size_t i = 0;
        // A cache line of slices at a time while the points a few lines ahead are still in
        // the rows' stretch, a line of each row fetched; then without.
        for (; i + 8 + bestsPrefetchDistance <= n; i += 8) {
            for (int r = 0; r < rows; ++r)
                __builtin_prefetch(line[r] + i + bestsPrefetchDistance);
            for (std::size_t k = 0; k < 8; k += width)
                bestsOfVector<Min>(s, lines, line, coordinates, position, start, i + k);
        }
        for (; i + width <= n; i += width)
            bestsOfVector<Min>(s, lines, line, coordinates, position, start, i);
        return i;
    }

    static std::size_t trapezoidsWith(int test, const State& s, const double* const* lines,
                                      const double* coordinates, double constant,
                                      std::int64_t position, std::size_t n)
    {
        switch (test) {
        case Selection::Less:
            return trapezoids<Selection::Less>(s, lines, coordinates, constant, position, n);
        case Selection::LessOrEqual:
            return trapezoids<Selection::LessOrEqual>(s, lines, coordinates, constant, position, n);
        case Selection::Greater:
            return trapezoids<Selection::Greater>(s, lines, coordinates, constant, position, n);
        case Selection::GreaterOrEqual:
            return trapezoids<Selection::GreaterOrEqual>(s, lines, coordinates, constant, position,
                                                         n);
        case Selection::Equal:
            return trapezoids<Selection::Equal>(s, lines, coordinates, constant, position, n);
        case Selection::NotEqual:
            return trapezoids<Selection::NotEqual>(s, lines, coordinates, constant, position, n);
        default:
            return trapezoids<Selection::None>(s, lines, coordinates, constant, position, n);
        }
    }

    // Whether each lane's point is kept: it passes Test against the constant and is not NaN
    // (the comparisons but "not equal" are false with a NaN).
    template <int Test> static V kept(V v, V constant)
    {
        if (Test == Selection::None)
            return Lanes::ordered(v);
        if (Test == Selection::Less)
            return Lanes::less(v, constant);
        if (Test == Selection::LessOrEqual)
            return Lanes::lessOrEqual(v, constant);
        if (Test == Selection::Greater)
            return Lanes::less(constant, v);
        if (Test == Selection::GreaterOrEqual)
            return Lanes::lessOrEqual(constant, v);
        if (Test == Selection::Equal)
            return Lanes::equal(v, constant);
        return Lanes::both(Lanes::notEqual(v, constant), Lanes::ordered(v));
    }

    // Keeps the compiler from moving the loads that follow above this point.
    static void loadsAfter() { __asm__ volatile("" ::: "memory"); }

    // The trapezoid from the point before, in the careful order: (c - c0) * (v0 + v) * 0.5.
    static V trapezoid(V step, V before, V v)
    {
        return Lanes::mul(Lanes::mul(step, Lanes::add(before, v)), Lanes::all(0.5));
    }

    template <int Test>
    static std::size_t trapezoids(const State& s, const double* const* lines,
                                  const double* coordinates, double constant, std::int64_t position,
                                  std::size_t n)
    {
        const double* line[trapezoidRows];
        V step[trapezoidRows];
        for (int r = 0; r < trapezoidRows; ++r) {
            line[r] = lines[r];
            // The first row's step is each lane's own, from its last kept coordinate.
            step[r] = Lanes::all(r == 0 ? 0.0 : coordinates[r] - coordinates[r - 1]);
        }
        const V first = Lanes::all(coordinates[0]);
        const V c = Lanes::all(constant);
        // The state's arrays held here: the stores of positions and counts, which may alias
        // anything, would have them read again from the state at every vector.
        double* const sums = s.sum;
        double* const lastValues = s.lastValue;
        double* const lastCoordinates = s.lastCoordinate;
        std::int64_t* const lastKepts = s.lastKept;
        std::int64_t* const counts = s.count;
        std::uint8_t* const areas = s.hasArea;
        std::size_t i = 0;
        for (; i + width <= n; i += width) {
            // The rows' points a few cache lines ahead, a line of each row every eight
            // slices: with this much work per point too few loads are under way at once
            // for memory to keep up on its own.
            if (i % 8 < width && i + prefetchDistance < n) {
                for (int r = 0; r < trapezoidRows; ++r)
                    __builtin_prefetch(line[r] + i + prefetchDistance);
            }
            const V joins = Lanes::follows(lastKepts + i, position - 1);
            const int joining = Lanes::mask(joins);
            if (Test == Selection::None && (joining == 0 || joining == Lanes::allLanes)) {
                // Every point kept, if none is NaN: each row joins the one before.
                V before = Lanes::load(lastValues + i);
                V sum = Lanes::load(sums + i);
                V v = Lanes::load(line[0] + i);
                if (joining != 0)
                    sum = Lanes::add(
                        sum,
                        trapezoid(Lanes::sub(first, Lanes::load(lastCoordinates + i)), before, v));
                for (int r = 1; r < trapezoidRows; ++r) {
                    // Eight rows' points at a time: the compiler would load all sixteen
                    // first, more than the registers hold, and move them through the stack.
                    if (r % 8 == 0)
                        loadsAfter();
                    before = v;
                    v = Lanes::load(line[r] + i);
                    sum = Lanes::add(sum, trapezoid(step[r], before, v));
                }
                if (!Lanes::anyUnordered(sum)) {
                    Lanes::store(sums + i, sum);
                    Lanes::store(lastValues + i, v);
                    Lanes::store(lastCoordinates + i, Lanes::all(coordinates[trapezoidRows - 1]));
                    Lanes::setPositions(lastKepts + i, position + trapezoidRows - 1);
                    Lanes::addToCounts(counts + i, trapezoidRows);
                    Lanes::setFlags(areas + i);
                    continue;
                }
            }
            // Each lane its own points kept, joined and counted.
            V sum = Lanes::load(sums + i);
            V before = Lanes::load(lastValues + i);
            V lastCoordinate = Lanes::load(lastCoordinates + i);
            V lastValue = before;
            V lastKept = Lanes::loadPositions(lastKepts + i);
            V count = Lanes::loadPositions(counts + i);
            V area = Lanes::none();
            V previous = joins;
#pragma GCC unroll 16
            for (int r = 0; r < trapezoidRows; ++r) {
                if (r % 8 == 0)
                    loadsAfter();
                const V v = Lanes::load(line[r] + i);
                const V in = kept<Test>(v, c);
                const V join = Lanes::both(in, previous);
                const V width0 = r == 0 ? Lanes::sub(first, lastCoordinate) : step[r];
                sum = Lanes::add(sum, Lanes::both(join, trapezoid(width0, before, v)));
                area = Lanes::either(area, join);
                count = Lanes::countIn(count, in);
                const V here = Lanes::all(coordinates[r]);
                lastCoordinate = Lanes::blend(in, here, lastCoordinate);
                lastValue = Lanes::blend(in, v, lastValue);
                lastKept = Lanes::blend(in, Lanes::position(position + r), lastKept);
                previous = in;
                before = v;
            }
            Lanes::store(sums + i, sum);
            Lanes::store(lastCoordinates + i, lastCoordinate);
            Lanes::store(lastValues + i, lastValue);
            Lanes::storePositions(lastKepts + i, lastKept);
            Lanes::storePositions(counts + i, count);
            const int added = Lanes::mask(area);
            for (int l = 0; l < width; ++l)
                areas[i + std::size_t(l)] |= std::uint8_t((added >> l) & 1);
        }
        if (i < n) {
            // The slices past the last whole vector, one at a time.
            const double* rest[trapezoidRows];
            for (int r = 0; r < trapezoidRows; ++r)
                rest[r] = lines[r] + i;
            const State at{s.sum + i,      s.count + i,          s.best + i,      nullptr,
                           s.lastKept + i, s.lastCoordinate + i, s.lastValue + i, s.hasArea + i};
            Careful::template addTrapezoidsOfRows<trapezoidRows, Test>(at, rest, coordinates,
                                                                       constant, position, n - i);
        }
        return n;
    }
};

#endif
