#ifndef TOLMARA_MEASUREROWLOOPS_H
#define TOLMARA_MEASUREROWLOOPS_H

#include "measurekernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

/**
 * MeasureKernels' loops over lines side by side (slices per y, each line one row of
 * values), written once over a vector type: Lanes gives the type (V), its width in
 * doubles, arithmetic, comparisons as masks, blends and the load of a square of lines
 * transposed. Each vector lane is one line, and each line's points are taken one after
 * the other in ascending x, so every result is the double of the plain scalar steps.
 * A point is kept where its selection (when there are selection lines) is not zero,
 * NaN counting as not zero, and its value is not NaN; a point left out adds +0.0 to a
 * sum, which leaves a sum from +0.0 as it is (such a sum is never -0.0), and 0 to a
 * count. min and max take each line along its points instead, four lines at a time,
 * and look for the first point equal to the best only where that can tell (a zero's
 * sign, a coordinate): every result is still the plain steps'. Included by one source
 * per instruction set, each compiled for it.
 *
 * Up to four squares of lines are walked at once, so that their dependent additions
 * overlap.
 */
template <typename Lanes> class MeasureRowLoops
{
public:
    using V = typename Lanes::V;
    using Op = MeasureKernels::RowOperation;
    using Selection = MeasureKernels::RowSelection;
    static constexpr int width = Lanes::width;
    /** How far ahead of the points taken their lines are fetched, in doubles. */
    static constexpr int prefetchDistance = 64;
    /** The most lines addRows() takes. */
    static constexpr int mostLines = 16;
    /** The points of a chunk, where a loop takes its points in chunks. */
    static constexpr int chunk = 64;

    static void addRows(Op op, const double* const* lines, const Selection& selection,
                        int lineCount, int from, int to, const double* coordinates, double position,
                        MeasureKernels::RowState& state)
    {
        switch (op) {
        case Op::Sum:
            return withTest<Op::Sum>(lines, selection, lineCount, from, to, coordinates, position,
                                     state);
        case Op::Min:
            return withTest<Op::Min>(lines, selection, lineCount, from, to, coordinates, position,
                                     state);
        case Op::Max:
            return withTest<Op::Max>(lines, selection, lineCount, from, to, coordinates, position,
                                     state);
        case Op::Trapezoid:
            return withTest<Op::Trapezoid>(lines, selection, lineCount, from, to, coordinates,
                                           position, state);
        }
    }

    /** MeasureKernels::bestOfRows(). */
    static double bestOfRows(Op op, const double* z, std::ptrdiff_t stride, int rows,
                             const std::int32_t* runs, int runCount, int test, double constant)
    {
        if (op == Op::Min)
            return bestOfRowsWith<Op::Min>(z, stride, rows, runs, runCount, test, constant);
        return bestOfRowsWith<Op::Max>(z, stride, rows, runs, runCount, test, constant);
    }

private:
    // The lanes of one square of lines.
    struct Square
    {
        V sum, count, best, bestAt, lastPosition, lastCoordinate, lastValue, hasArea, previous;
    };

    template <Op O>
    static void withTest(const double* const* lines, const Selection& selection, int lineCount,
                         int from, int to, const double* coordinates, double position,
                         MeasureKernels::RowState& state)
    {
        switch (selection.test) {
        case Selection::None:
            return squares<O, Selection::None>(lines, selection, lineCount, from, to, coordinates,
                                               position, state);
        case Selection::Less:
            return squares<O, Selection::Less>(lines, selection, lineCount, from, to, coordinates,
                                               position, state);
        case Selection::LessOrEqual:
            return squares<O, Selection::LessOrEqual>(lines, selection, lineCount, from, to,
                                                      coordinates, position, state);
        case Selection::Greater:
            return squares<O, Selection::Greater>(lines, selection, lineCount, from, to,
                                                  coordinates, position, state);
        case Selection::GreaterOrEqual:
            return squares<O, Selection::GreaterOrEqual>(lines, selection, lineCount, from, to,
                                                         coordinates, position, state);
        case Selection::Equal:
            return squares<O, Selection::Equal>(lines, selection, lineCount, from, to, coordinates,
                                                position, state);
        case Selection::NotEqual:
            return squares<O, Selection::NotEqual>(lines, selection, lineCount, from, to,
                                                   coordinates, position, state);
        }
    }

    template <Op O, int T>
    static void squares(const double* const* lines, const Selection& selection, int lineCount,
                        int from, int to, const double* coordinates, double position,
                        MeasureKernels::RowState& state)
    {
        // Sums of runs of points taken whole: first as plain sums (the adding alone); a
        // lane whose plain sum is not NaN met no NaN value, so nothing was to be left
        // out and its sum is the one the careful walk makes, to the bit. Only where a
        // lane's sum is NaN are its lines walked again with every point's test.
        constexpr bool plainFirst = O == Op::Sum && T == Selection::None;
        if constexpr (O == Op::Trapezoid)
            return trapezoids<T>(lines, selection, lineCount, from, to, coordinates, position,
                                 state);
        // The bests of runs taken whole (a band's rows): each line along its points.
        if ((O == Op::Min || O == Op::Max) && T == Selection::None && to - from >= width)
            return plainBests<O, T>(lines, selection, lineCount, from, to, coordinates, position,
                                    state);
        // And of runs whose points pass a test (points of a grid above a number).
        if ((O == Op::Min || O == Op::Max) && T != Selection::None && to - from >= width)
            return passingBests<O, T>(lines, selection, lineCount, from, to, coordinates, state);
        int r = 0;
        for (; r + 4 * width <= lineCount; r += 4 * width) {
            if (!plainFirst || !plainSums<4>(lines, r, from, to, state))
                walk<O, T, 4>(lines, selection, r, from, to, coordinates, position, state);
        }
        for (; r + width <= lineCount; r += width) {
            if (!plainFirst || !plainSums<1>(lines, r, from, to, state))
                walk<O, T, 1>(lines, selection, r, from, to, coordinates, position, state);
        }
    }

    // The plain sums of points from .. to - 1 of lines first .. first + S * width - 1,
    // each lane in ascending x from its sum so far, and every point counted. False,
    // leaving the state as it was, where a lane's sum came out NaN.
    template <int S>
    static bool plainSums(const double* const* lines, int first, int from, int to,
                          MeasureKernels::RowState& state)
    {
        V sum[S];
        for (int s = 0; s < S; ++s)
            sum[s] = Lanes::load(state.sum + first + s * width);
        int k = from;
        for (; k + width <= to; k += width) {
            if ((k - from) % 8 < width && k + prefetchDistance < to) {
                for (int r = first; r < first + S * width; ++r)
                    __builtin_prefetch(lines[r] + k + prefetchDistance);
            }
#pragma GCC unroll 4
            for (int s = 0; s < S; ++s) {
                V v[width];
                Lanes::columns(lines + first + s * width, k, v);
#pragma GCC unroll 4
                for (int t = 0; t < width; ++t)
                    sum[s] = Lanes::add(sum[s], v[t]);
            }
        }
        for (; k < to; ++k) {
            for (int s = 0; s < S; ++s)
                sum[s] = Lanes::add(sum[s], Lanes::column(lines + first + s * width, k));
        }
        for (int s = 0; s < S; ++s) {
            if (Lanes::anyUnordered(sum[s]))
                return false;
        }
        const V points = Lanes::all(double(to - from));
        for (int s = 0; s < S; ++s) {
            const int r = first + s * width;
            Lanes::store(state.sum + r, sum[s]);
            Lanes::store(state.count + r, Lanes::add(Lanes::load(state.count + r), points));
        }
        return true;
    }

    // Min and Max of the points from .. to - 1 (at least a vector's width) of every line,
    // all kept but those whose value is NaN. Each line is taken along its points, a
    // vector at a time, by min (max) of the point and the best so far, which keeps the
    // best where the point is not below (above) it; four lines at once, so that their
    // chains overlap, and beside it a plain sum of the points, which comes out NaN where
    // a point was NaN (or where infinities of both signs met: walked again all the same).
    // The vector's lanes then give the line's best value. Of the values equal to it only
    // zeros (of either sign) differ in their bits, and the walk keeps the first: where
    // the best is a zero, or its coordinate is wanted, the run is looked through again
    // for the first point equal to it. A square of lines one of which met a NaN is
    // walked again with every point's test, from the state as it was.
    template <Op O, int T>
    static void plainBests(const double* const* lines, const Selection& selection, int lineCount,
                           int from, int to, const double* coordinates, double position,
                           MeasureKernels::RowState& state)
    {
        constexpr int together = 4;
        constexpr bool min = O == Op::Min;
        const V start = Lanes::all(min ? HUGE_VAL : -HUGE_VAL);
        // The last vector ends at the run's end, overlapping the one before it: taking a
        // point twice changes no best.
        const int last = to - width;
        for (int first = 0; first < lineCount; first += together) {
            const double* line[together];
            V best[together];
            V sum[together];
            for (int g = 0; g < together; ++g) {
                line[g] = lines[first + g];
                best[g] = start;
                sum[g] = Lanes::all(0.0);
            }
            const auto take = [&](int k) {
#pragma GCC unroll 4
                for (int g = 0; g < together; ++g) {
                    const V v = Lanes::load(line[g] + k);
                    best[g] = min ? Lanes::min(v, best[g]) : Lanes::max(v, best[g]);
                    sum[g] = Lanes::add(sum[g], v);
                }
            };
            int k = from;
            if (selection.ahead) {
                // A cache line of each of the next call's lines at the same points (the
                // rows some rows on), on their way from memory while these are taken.
                const double* const* ahead = selection.ahead + first;
                for (; k + 8 <= to; k += 8) {
                    for (int g = 0; g < together; ++g)
                        __builtin_prefetch(ahead[g] + k);
#pragma GCC unroll 4
                    for (int t = 0; t < 8; t += width)
                        take(k + t);
                }
            }
            for (;; k += width) {
                if (k > last)
                    k = last;
                take(k);
                if (k == last)
                    break;
            }
            for (int q = first; q < first + together; q += width) {
                bool clean = true;
                for (int g = q - first; g < q - first + width; ++g)
                    clean = clean && !Lanes::anyUnordered(sum[g]);
                if (!clean) {
                    walk<O, T, 1>(lines, selection, q, from, to, coordinates, position, state);
                    continue;
                }
                for (int g = q - first; g < q - first + width; ++g)
                    takeBest<O>(line[g], from, to,
                                min ? Lanes::smallest(best[g]) : Lanes::largest(best[g]),
                                coordinates, state, first + g);
            }
        }
    }

    // Min and Max of the points from .. to - 1 (at least a vector's width) of every line
    // that pass the selection's test and are not NaN: as plainBests(), a point left out
    // taking part as +inf (-inf), which changes no best, and the kept points counted
    // beside. A line's last vector ends at the run's end; the lanes it shares with the
    // vector before it are left out.
    template <Op O, int T>
    static void passingBests(const double* const* lines, const Selection& selection, int lineCount,
                             int from, int to, const double* coordinates,
                             MeasureKernels::RowState& state)
    {
        constexpr int together = 4;
        constexpr bool min = O == Op::Min;
        static constexpr double laneIndex[4] = {0, 1, 2, 3};
        const V start = Lanes::all(min ? HUGE_VAL : -HUGE_VAL);
        const V one = Lanes::all(1.0);
        const V constant = Lanes::all(selection.constant);
        const bool own = !selection.ofValues;
        const int last = to - width;
        for (int first = 0; first < lineCount; first += together) {
            const double* line[together];
            const double* chosen[together];
            V best[together];
            V count[together];
            for (int g = 0; g < together; ++g) {
                line[g] = lines[first + g];
                chosen[g] = own ? selection.lines[first + g] : line[g];
                best[g] = start;
                count[g] = Lanes::all(0.0);
            }
            int k = from;
            for (; k + width <= to; k += width) {
                // Further on, on their way from memory while these are taken.
                if ((k - from) % 8 < width && k + prefetchDistance < to) {
                    for (int g = 0; g < together; ++g) {
                        __builtin_prefetch(line[g] + k + prefetchDistance);
                        if (own)
                            __builtin_prefetch(chosen[g] + k + prefetchDistance);
                    }
                }
#pragma GCC unroll 4
                for (int g = 0; g < together; ++g) {
                    const V v = Lanes::load(line[g] + k);
                    const V kept = keeps<T>(v, own ? Lanes::load(chosen[g] + k) : v, constant, own);
                    const V taken = Lanes::blend(kept, v, start);
                    best[g] = min ? Lanes::min(taken, best[g]) : Lanes::max(taken, best[g]);
                    count[g] = Lanes::add(count[g], Lanes::both(kept, one));
                }
            }
            if (k < to) {
                const V fresh =
                    Lanes::lessOrEqual(Lanes::all(double(k - last)), Lanes::load(laneIndex));
                for (int g = 0; g < together; ++g) {
                    const V v = Lanes::load(line[g] + last);
                    const V kept = Lanes::both(
                        fresh, keeps<T>(v, own ? Lanes::load(chosen[g] + last) : v, constant, own));
                    const V taken = Lanes::blend(kept, v, start);
                    best[g] = min ? Lanes::min(taken, best[g]) : Lanes::max(taken, best[g]);
                    count[g] = Lanes::add(count[g], Lanes::both(kept, one));
                }
            }
            for (int g = 0; g < together; ++g) {
                double counts[width];
                Lanes::store(counts, count[g]);
                double kept = 0;
                for (int t = 0; t < width; ++t)
                    kept += counts[t];
                if (kept == 0)
                    continue;
                const int r = first + g;
                state.count[r] += kept;
                const double value = min ? Lanes::smallest(best[g]) : Lanes::largest(best[g]);
                if (value != 0 && !state.keepsBestAt) {
                    if (better<O>(value, state.best[r]))
                        state.best[r] = value;
                    continue;
                }
                // The first kept point equal to the best: equal to a number, it is not NaN.
                const V wanted = Lanes::all(value);
                for (int j = from;; j += width) {
                    if (j > last)
                        j = last;
                    const V v = Lanes::load(line[g] + j);
                    const V s = own ? Lanes::load(chosen[g] + j) : v;
                    const int bits =
                        Lanes::bits(Lanes::both(Lanes::equal(v, wanted), passes<T>(s, constant)));
                    if (bits != 0) {
                        const int at = j + __builtin_ctz(unsigned(bits));
                        if (better<O>(line[g][at], state.best[r])) {
                            state.best[r] = line[g][at];
                            state.bestAt[r] = coordinates[at];
                        }
                        break;
                    }
                    if (j == last)
                        break;
                }
            }
        }
    }

    template <Op O>
    static double bestOfRowsWith(const double* z, std::ptrdiff_t stride, int rows,
                                 const std::int32_t* runs, int runCount, int test, double constant)
    {
        switch (test) {
        case Selection::None:
            return gridBest<O, Selection::None>(z, stride, rows, runs, runCount, constant);
        case Selection::Less:
            return gridBest<O, Selection::Less>(z, stride, rows, runs, runCount, constant);
        case Selection::LessOrEqual:
            return gridBest<O, Selection::LessOrEqual>(z, stride, rows, runs, runCount, constant);
        case Selection::Greater:
            return gridBest<O, Selection::Greater>(z, stride, rows, runs, runCount, constant);
        case Selection::GreaterOrEqual:
            return gridBest<O, Selection::GreaterOrEqual>(z, stride, rows, runs, runCount,
                                                          constant);
        case Selection::Equal:
            return gridBest<O, Selection::Equal>(z, stride, rows, runs, runCount, constant);
        default:
            return gridBest<O, Selection::NotEqual>(z, stride, rows, runs, runCount, constant);
        }
    }

    // Whether a point of value @p v is kept by test T against @p c: it passes and is not
    // NaN (the parser's comparisons but "not equal" are false with a NaN on their own).
    template <int T> static bool keptScalar(double v, double c)
    {
        switch (T) {
        case Selection::None:
            return v == v;
        case Selection::Less:
            return v < c;
        case Selection::LessOrEqual:
            return v <= c;
        case Selection::Greater:
            return v > c;
        case Selection::GreaterOrEqual:
            return v >= c;
        case Selection::Equal:
            return v == c;
        default:
            return v != c && v == v;
        }
    }

    // The best of the grid's kept points, one running best per vector lane over all the
    // rows, joined once at the end. min (max) of a point and the best so far keeps the
    // best where the point is NaN or equal to it; a point the test leaves out takes part
    // as the start, +inf (-inf), which changes no best. Taking a point twice changes no
    // best either, so a run's last vector ends at its end. Of values equal to the best
    // only zeros of either sign differ in their bits, and a best still at the start is
    // either an infinity of the grid's or no kept point at all: only then is the grid
    // looked through, in index order, for the first kept point equal to it.
    template <Op O, int T>
    static double gridBest(const double* z, std::ptrdiff_t stride, int rows,
                           const std::int32_t* runs, int runCount, double constant)
    {
        constexpr bool min = O == Op::Min;
        constexpr int together = 4;
        const double startValue = min ? HUGE_VAL : -HUGE_VAL;
        const V start = Lanes::all(startValue);
        const V c = Lanes::all(constant);
        const auto take = [&](V best, V v) {
            if (T != Selection::None)
                v = Lanes::blend(keeps<T>(v, v, c, false), v, start);
            return min ? Lanes::min(v, best) : Lanes::max(v, best);
        };
        V best[together];
        for (int g = 0; g < together; ++g)
            best[g] = start;
        double scalar = startValue;
        // Rows taken at runs of their points start cold, each a stretch the processor
        // finds only after a few misses: the row some rows on is fetched at the same
        // points while this one is taken. Whole rows, one stream, need no such help.
        constexpr int rowsAhead = 4;
        const bool fetchAhead = !(runCount == 1 && runs[0] == 0 && runs[1] == stride);
        for (int j = 0; j < rows; ++j) {
            const double* row = z + stride * j;
            const double* ahead =
                fetchAhead && j + rowsAhead < rows ? row + stride * rowsAhead : nullptr;
            for (int u = 0; u < runCount; ++u) {
                const int from = runs[2 * u];
                const int to = runs[2 * u + 1];
                if (to - from < width) {
                    for (int k = from; k < to; ++k) {
                        const double v = row[k];
                        if (keptScalar<T>(v, constant) && (min ? v < scalar : v > scalar))
                            scalar = v;
                    }
                    continue;
                }
                int k = from;
                for (; k + together * width <= to; k += together * width) {
                    if (ahead) {
                        for (int d = 0; d < together * width; d += 8)
                            __builtin_prefetch(ahead + k + d);
                    }
#pragma GCC unroll 4
                    for (int g = 0; g < together; ++g)
                        best[g] = take(best[g], Lanes::load(row + k + g * width));
                }
                for (; k + width <= to; k += width)
                    best[0] = take(best[0], Lanes::load(row + k));
                if (k < to)
                    best[1] = take(best[1], Lanes::load(row + to - width));
            }
        }
        const V joined =
            min ? Lanes::min(Lanes::min(best[0], best[1]), Lanes::min(best[2], best[3]))
                : Lanes::max(Lanes::max(best[0], best[1]), Lanes::max(best[2], best[3]));
        double value = min ? Lanes::smallest(joined) : Lanes::largest(joined);
        if (min ? scalar < value : scalar > value)
            value = scalar;
        if (value != 0 && value != startValue)
            return value;
        // The first kept point equal to it gives its bits; none: nothing was kept.
        const V wanted = Lanes::all(value);
        for (int j = 0; j < rows; ++j) {
            const double* row = z + stride * j;
            for (int u = 0; u < runCount; ++u) {
                const int from = runs[2 * u];
                const int to = runs[2 * u + 1];
                int k = from;
                for (; k + width <= to; k += width) {
                    const V v = Lanes::load(row + k);
                    V equal = Lanes::equal(v, wanted);
                    if (T != Selection::None)
                        equal = Lanes::both(equal, passes<T>(v, c));
                    const int bits = Lanes::bits(equal);
                    if (bits != 0)
                        return row[k + __builtin_ctz(unsigned(bits))];
                }
                for (; k < to; ++k) {
                    if (row[k] == value && keptScalar<T>(row[k], constant))
                        return row[k];
                }
            }
        }
        return std::nan("");
    }

    // Where a point of value @p v and selection @p s (@p own: the selection lines', not
    // the value) is kept: it passes the test and is not NaN.
    template <int T> static V keeps(V v, V s, V constant, bool own)
    {
        const V pass = passes<T>(s, constant);
        // A comparison but "not equal" is false with a NaN: where the selection is the
        // value itself, passing says it is not NaN.
        if (T == Selection::NotEqual || own)
            return Lanes::both(pass, Lanes::ordered(v));
        return pass;
    }

    // Whether @p v replaces @p best: it is below (above) it, or the best is an empty
    // line's NaN.
    template <Op O> static bool better(double v, double best)
    {
        return O == Op::Min ? !(v >= best) : !(v <= best);
    }

    // Line @p r's run from .. to - 1, every point kept, whose best value is @p value:
    // into the state as the walk takes it, the best so far staying on ties.
    template <Op O>
    static void takeBest(const double* line, int from, int to, double value,
                         const double* coordinates, MeasureKernels::RowState& state, int r)
    {
        state.count[r] += double(to - from);
        if (value != 0 && !state.keepsBestAt) {
            if (better<O>(value, state.best[r]))
                state.best[r] = value;
            return;
        }
        const int at = firstEqual(line, from, to, value);
        if (better<O>(line[at], state.best[r])) {
            state.best[r] = line[at];
            state.bestAt[r] = coordinates[at];
        }
    }

    // The first of the points from .. to - 1 (at least a vector's width) equal to
    // @p value, which one of them is.
    static int firstEqual(const double* line, int from, int to, double value)
    {
        const V wanted = Lanes::all(value);
        const int last = to - width;
        for (int k = from;; k += width) {
            if (k > last)
                k = last;
            const int bits = Lanes::bits(Lanes::equal(Lanes::load(line + k), wanted));
            if (bits != 0)
                return k + __builtin_ctz(unsigned(bits));
            if (k == last)
                break;
        }
        // Not reached: the value is one of the points'.
        return from;
    }

    // The integral's lines. Where every point is taken (no test), a run without NaN is
    // one trapezoid piece: its areas are added plainly first, with the widths between
    // neighbouring coordinates, the same in every line, found once per x. A lane whose
    // plain area is not NaN met no NaN value (a NaN value makes its areas NaN, and the
    // run's first point is tested on its own), so nothing was to be left out and its
    // area is the careful walk's, to the bit: the same steps in the same order. Only the
    // squares of lines where an area came out NaN are walked again with every point's
    // test. With a test, it is fused into one pass that keeps the piece state in masks.
    template <int T>
    static void trapezoids(const double* const* lines, const Selection& selection, int lineCount,
                           int from, int to, const double* coordinates, double position,
                           MeasureKernels::RowState& state)
    {
        if (from >= to)
            return; // no point: nothing joins, nothing is kept
        int r = 0;
        if constexpr (T != Selection::None) {
            if (selection.ofValues)
                testedTrapezoids<T, false>(lines, selection, lineCount, from, to, coordinates,
                                           position, state);
            else
                testedTrapezoids<T, true>(lines, selection, lineCount, from, to, coordinates,
                                          position, state);
        } else {
            for (; r + 4 * width <= lineCount; r += 4 * width) {
                const unsigned walkAgain =
                    plainTrapezoids<4>(lines, r, from, to, coordinates, position, state);
                for (int s = 0; s < 4; ++s) {
                    if (walkAgain & (1u << s))
                        walk<Op::Trapezoid, T, 1>(lines, selection, r + s * width, from, to,
                                                  coordinates, position, state);
                }
            }
            for (; r + width <= lineCount; r += width) {
                if (plainTrapezoids<1>(lines, r, from, to, coordinates, position, state) != 0)
                    walk<Op::Trapezoid, T, 1>(lines, selection, r, from, to, coordinates, position,
                                              state);
            }
        }
    }

    // The trapezoids of points from .. to - 1 of the S squares of lines from @p first on,
    // every point taken: in each lane, the one joining the run to the lane's last point
    // where that is the point just before (as the walk joins it), then
    // (c[k] - c[k - 1]) * (v[k - 1] + v[k]) * 0.5 for k = from + 1 .. to - 1, in that
    // order, into the lane's area. Returns the squares (a bit each) where an area came
    // out NaN or the run's first value is NaN, whose state is left as it was.
    template <int S>
    static unsigned plainTrapezoids(const double* const* lines, int first, int from, int to,
                                    const double* coordinates, double position,
                                    MeasureKernels::RowState& state)
    {
        const V half = Lanes::all(0.5);
        const V one = Lanes::all(1.0);
        const V before = Lanes::all(position + from - 1);
        const V c0 = Lanes::all(coordinates[from]);
        V sum[S];
        V previous[S];
        V last[S];
        unsigned walkAgain = 0;
        for (int s = 0; s < S; ++s) {
            const int r = first + s * width;
            previous[s] = Lanes::equal(Lanes::load(state.lastPosition + r), before);
            last[s] = Lanes::column(lines + r, from);
            const V area =
                Lanes::mul(Lanes::mul(Lanes::sub(c0, Lanes::load(state.lastCoordinate + r)),
                                      Lanes::add(Lanes::load(state.lastValue + r), last[s])),
                           half);
            sum[s] = Lanes::add(Lanes::load(state.sum + r), Lanes::both(previous[s], area));
            if (Lanes::anyUnordered(last[s]))
                walkAgain |= 1u << s;
        }
        int k = from + 1;
        // No software prefetch: over a band's rows the loop, like the define filter's
        // sums, runs as fast with the processor's own (measured at 2000 and 8000 rows).
        for (; k + width <= to; k += width) {
            V w[width];
            for (int t = 0; t < width; ++t)
                w[t] = Lanes::all(coordinates[k + t] - coordinates[k + t - 1]);
#pragma GCC unroll 4
            for (int s = 0; s < S; ++s) {
                V v[width];
                Lanes::columns(lines + first + s * width, k, v);
#pragma GCC unroll 4
                for (int t = 0; t < width; ++t) {
                    const V area = Lanes::mul(Lanes::mul(w[t], Lanes::add(last[s], v[t])), half);
                    sum[s] = Lanes::add(sum[s], area);
                    last[s] = v[t];
                }
            }
        }
        for (; k < to; ++k) {
            const V w = Lanes::all(coordinates[k] - coordinates[k - 1]);
            for (int s = 0; s < S; ++s) {
                const V v = Lanes::column(lines + first + s * width, k);
                sum[s] =
                    Lanes::add(sum[s], Lanes::mul(Lanes::mul(w, Lanes::add(last[s], v)), half));
                last[s] = v;
            }
        }
        const V points = Lanes::all(double(to - from));
        const V joins = Lanes::all(double(to - from - 1));
        const V lastPosition = Lanes::all(position + to - 1);
        const V lastCoordinate = Lanes::all(coordinates[to - 1]);
        for (int s = 0; s < S; ++s) {
            if (Lanes::anyUnordered(sum[s]))
                walkAgain |= 1u << s;
            if (walkAgain & (1u << s))
                continue;
            const int r = first + s * width;
            Lanes::store(state.sum + r, sum[s]);
            Lanes::store(state.count + r, Lanes::add(Lanes::load(state.count + r), points));
            Lanes::store(state.hasArea + r,
                         Lanes::add(Lanes::load(state.hasArea + r),
                                    Lanes::add(joins, Lanes::both(previous[s], one))));
            Lanes::store(state.lastPosition + r, lastPosition);
            Lanes::store(state.lastCoordinate + r, lastCoordinate);
            Lanes::store(state.lastValue + r, last[s]);
        }
        return walkAgain;
    }

    // The walk's trapezoids where each point is kept by test T, in one pass: a point
    // joins the one before it where both are kept, and then that one is the lane's last
    // kept point, at the coordinate before and with the value before, so the area takes
    // the width between neighbouring coordinates and the value of the point before as
    // they stand, adding +0.0 where the point does not join (as the walk does). Only the
    // position of each lane's last kept point is followed; its coordinate and value are
    // read back once at the end. The kept points and the joins are counted as 64-bit
    // integers in the lanes (one subtraction of the mask each), from zero, and added to
    // the state's counts at the end. The points come in chunks whose widths and
    // positions are found once, for every square of lines; within a chunk one square of
    // lines after the other, its lanes' state all in registers.
    template <int T, bool Own>
    static void testedTrapezoids(const double* const* lines, const Selection& selection,
                                 int lineCount, int from, int to, const double* coordinates,
                                 double position, MeasureKernels::RowState& state)
    {
        struct Square
        {
            V sum, count, joined, lastPosition, kept, last;
        };
        Square squares[mostLines / width];
        const int squareCount = lineCount / width;
        const V half = Lanes::all(0.5);
        const V none = Lanes::all(0.0); // also no count, as integers
        const V constant = Lanes::all(selection.constant);
        constexpr bool own = Own; // the selection lines', not the values
        const double* const* chosen = selection.lines;
        // The parser's comparisons but "not equal" are false with a NaN: of the values
        // themselves, they leave NaN out on their own.
        constexpr bool testNan = own || T == Selection::NotEqual;
        {
            const V before = Lanes::all(position + from - 1);
            const V c0 = Lanes::all(coordinates[from]);
            const V p0 = Lanes::all(position + from);
            for (int s = 0; s < squareCount; ++s) {
                const int r = s * width;
                const V v = Lanes::column(lines + r, from);
                V in = passes<T>(own ? Lanes::column(chosen + r, from) : v, constant);
                if (testNan)
                    in = Lanes::both(in, Lanes::ordered(v));
                const V joins =
                    Lanes::both(in, Lanes::equal(Lanes::load(state.lastPosition + r), before));
                const V area =
                    Lanes::mul(Lanes::mul(Lanes::sub(c0, Lanes::load(state.lastCoordinate + r)),
                                          Lanes::add(Lanes::load(state.lastValue + r), v)),
                               half);
                Square& q = squares[s];
                q.sum = Lanes::add(Lanes::load(state.sum + r), Lanes::both(joins, area));
                q.count = Lanes::countIn(none, in);
                q.joined = Lanes::countIn(none, joins);
                q.lastPosition = Lanes::blend(in, p0, Lanes::load(state.lastPosition + r));
                q.kept = in;
                q.last = v;
            }
        }
        const auto step = [&](Square& q, V v, V in, V w, V p) {
            if (testNan)
                in = Lanes::both(in, Lanes::ordered(v));
            const V joins = Lanes::both(in, q.kept);
            const V area = Lanes::mul(Lanes::mul(w, Lanes::add(q.last, v)), half);
            q.sum = Lanes::add(q.sum, Lanes::both(joins, area));
            q.count = Lanes::countIn(q.count, in);
            q.joined = Lanes::countIn(q.joined, joins);
            q.lastPosition = Lanes::blend(in, p, q.lastPosition);
            q.kept = in;
            q.last = v;
        };
        double widths[chunk];
        double positions[chunk];
        for (int k0 = from + 1; k0 < to; k0 += chunk) {
            const int n = to - k0 < chunk ? to - k0 : chunk;
            for (int i = 0; i < n; ++i) {
                widths[i] = coordinates[k0 + i] - coordinates[k0 + i - 1];
                positions[i] = position + (k0 + i); // whole numbers: exact
            }
            for (int s = 0; s < squareCount; ++s) {
                Square q = squares[s];
                const double* const* line = lines + s * width;
                const double* const* choice = own ? chosen + s * width : nullptr;
                int i = 0;
                for (; i + width <= n; i += width) {
                    // The square's points two chunks on, on their way from memory while
                    // these are taken.
                    if (i % 8 < width && k0 + i + 2 * chunk < to) {
                        for (int r = 0; r < width; ++r) {
                            __builtin_prefetch(line[r] + k0 + i + 2 * chunk);
                            if (own)
                                __builtin_prefetch(choice[r] + k0 + i + 2 * chunk);
                        }
                    }
                    V v[width];
                    V in[width] = {};
                    Lanes::columns(line, k0 + i, v);
                    if (own)
                        Lanes::columns(choice, k0 + i, in);
#pragma GCC unroll 4
                    for (int t = 0; t < width; ++t)
                        step(q, v[t], passes<T>(own ? in[t] : v[t], constant),
                             Lanes::all(widths[i + t]), Lanes::all(positions[i + t]));
                }
                for (; i < n; ++i) {
                    const V v = Lanes::column(line, k0 + i);
                    step(q, v, passes<T>(own ? Lanes::column(choice, k0 + i) : v, constant),
                         Lanes::all(widths[i]), Lanes::all(positions[i]));
                }
                squares[s] = q;
            }
        }
        for (int s = 0; s < squareCount; ++s) {
            const Square& q = squares[s];
            const int r = s * width;
            Lanes::store(state.sum + r, q.sum);
            double counted[width];
            double joins[width];
            Lanes::store(counted, q.count);
            Lanes::store(joins, q.joined);
            // The coordinate and value of a last kept point that moved: read where it is.
            double moved[width];
            Lanes::store(moved, q.lastPosition);
            for (int t = 0; t < width; ++t) {
                std::int64_t kept = 0;
                std::int64_t joined = 0;
                std::memcpy(&kept, counted + t, sizeof kept);
                std::memcpy(&joined, joins + t, sizeof joined);
                state.count[r + t] += double(kept);
                state.hasArea[r + t] += double(joined);
                if (moved[t] == state.lastPosition[r + t])
                    continue;
                const int k = int(moved[t] - position);
                state.lastPosition[r + t] = moved[t];
                state.lastCoordinate[r + t] = coordinates[k];
                state.lastValue[r + t] = lines[r + t][k];
            }
        }
    }

    template <int T> static V passes(V s, V constant)
    {
        switch (T) {
        case Selection::Less:
            return Lanes::less(s, constant);
        case Selection::LessOrEqual:
            return Lanes::lessOrEqual(s, constant);
        case Selection::Greater:
            return Lanes::less(constant, s);
        case Selection::GreaterOrEqual:
            return Lanes::lessOrEqual(constant, s);
        case Selection::Equal:
            return Lanes::equal(s, constant);
        default:
            return Lanes::notEqual(s, constant);
        }
    }

    template <Op O, int T, int S>
    static void walk(const double* const* lines, const Selection& selection, int first, int from,
                     int to, const double* coordinates, double position,
                     MeasureKernels::RowState& state)
    {
        Square q[S];
        const V one = Lanes::all(1.0);
        const V constant = Lanes::all(selection.constant);
        const bool own = T != Selection::None && !selection.ofValues;
        const double* const* chosen = selection.lines;
        // The lane's last kept point is the one before the run's first: the run goes on.
        const V before = Lanes::all(position + from - 1);
        for (int s = 0; s < S; ++s) {
            const int r = first + s * width;
            q[s].sum = Lanes::load(state.sum + r);
            q[s].count = Lanes::load(state.count + r);
            q[s].best = Lanes::load(state.best + r);
            q[s].bestAt = Lanes::load(state.bestAt + r);
            q[s].lastPosition = Lanes::load(state.lastPosition + r);
            q[s].lastCoordinate = Lanes::load(state.lastCoordinate + r);
            q[s].lastValue = Lanes::load(state.lastValue + r);
            q[s].hasArea = Lanes::load(state.hasArea + r);
            q[s].previous = Lanes::equal(q[s].lastPosition, before);
        }
        int k = from;
        for (; k + width <= to; k += width) {
            V c[width];
            V p[width];
            for (int t = 0; t < width; ++t) {
                c[t] = Lanes::all(coordinates[k + t]);
                p[t] = Lanes::all(position + (k + t));
            }
            // The lines' points a few cache lines on, on their way from memory while
            // these are taken: sixteen lines side by side are more streams than the
            // processor follows on its own.
            if ((k - from) % 8 < width && k + prefetchDistance < to) {
                for (int r = first; r < first + S * width; ++r) {
                    __builtin_prefetch(lines[r] + k + prefetchDistance);
                    if (own)
                        __builtin_prefetch(chosen[r] + k + prefetchDistance);
                }
            }
#pragma GCC unroll 4
            for (int s = 0; s < S; ++s) {
                V v[width];
                V in[width] = {};
                Lanes::columns(lines + first + s * width, k, v);
                if (own)
                    Lanes::columns(chosen + first + s * width, k, in);
#pragma GCC unroll 4
                for (int t = 0; t < width; ++t) {
                    V kept = Lanes::ordered(v[t]);
                    if (T != Selection::None)
                        kept = Lanes::both(kept, passes<T>(own ? in[t] : v[t], constant));
                    step<O>(q[s], v[t], kept, c[t], p[t], one);
                }
            }
        }
        for (; k < to; ++k) {
            const V c = Lanes::all(coordinates[k]);
            const V p = Lanes::all(position + k);
            for (int s = 0; s < S; ++s) {
                const V v = Lanes::column(lines + first + s * width, k);
                V kept = Lanes::ordered(v);
                if (T != Selection::None)
                    kept = Lanes::both(
                        kept, passes<T>(own ? Lanes::column(chosen + first + s * width, k) : v,
                                        constant));
                step<O>(q[s], v, kept, c, p, one);
            }
        }
        for (int s = 0; s < S; ++s) {
            const int r = first + s * width;
            Lanes::store(state.sum + r, q[s].sum);
            Lanes::store(state.count + r, q[s].count);
            Lanes::store(state.best + r, q[s].best);
            Lanes::store(state.bestAt + r, q[s].bestAt);
            Lanes::store(state.lastPosition + r, q[s].lastPosition);
            Lanes::store(state.lastCoordinate + r, q[s].lastCoordinate);
            Lanes::store(state.lastValue + r, q[s].lastValue);
            Lanes::store(state.hasArea + r, q[s].hasArea);
        }
    }

    // One point of every lane: value @p v, kept where @p kept, at coordinate @p c and
    // position @p p.
    template <Op O> static void step(Square& q, V v, V kept, V c, V p, V one)
    {
        q.count = Lanes::add(q.count, Lanes::both(kept, one));
        if (O == Op::Sum) {
            q.sum = Lanes::add(q.sum, Lanes::both(kept, v));
        } else if (O == Op::Min || O == Op::Max) {
            // Replaces the best unless the value is not below (above) it; an empty
            // line's best is NaN, which no value is "not below".
            const V take = Lanes::both(kept, O == Op::Min ? Lanes::notAtLeast(v, q.best)
                                                          : Lanes::notAtMost(v, q.best));
            q.best = Lanes::blend(take, v, q.best);
            q.bestAt = Lanes::blend(take, c, q.bestAt);
        } else {
            // (c1 - c0) * (v0 + v1) / 2, halving being exact as multiplying by 0.5.
            const V joins = Lanes::both(kept, q.previous);
            const V area =
                Lanes::mul(Lanes::mul(Lanes::sub(c, q.lastCoordinate), Lanes::add(q.lastValue, v)),
                           Lanes::all(0.5));
            q.sum = Lanes::add(q.sum, Lanes::both(joins, area));
            q.hasArea = Lanes::add(q.hasArea, Lanes::both(joins, one));
            q.lastCoordinate = Lanes::blend(kept, c, q.lastCoordinate);
            q.lastValue = Lanes::blend(kept, v, q.lastValue);
            q.lastPosition = Lanes::blend(kept, p, q.lastPosition);
            q.previous = kept;
        }
    }
};

#endif
