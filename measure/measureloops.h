#ifndef TOLMARA_MEASURELOOPS_H
#define TOLMARA_MEASURELOOPS_H

#include "measurekernels.h"

#include <cstddef>
#include <cstdint>

/**
 * MeasureKernels' loops, written once and compiled by each instruction set's source
 * (measurekernelssse2.cpp, measurekernelsavx2.cpp), whose compiler vectorises them:
 * the slices are independent, so each lane takes one slice's operations in order.
 * Each source instantiates them with a type of its own anonymous namespace, so that the
 * two builds never merge at link time.
 */
template <typename InstructionSetTag> struct MeasureLoops
{
    // A NaN value is skipped by selecting: it adds +0.0, which leaves a sum from +0.0
    // as it is (such a sum is never -0.0), and changes nothing else.
    static void addSums(double* __restrict sum, std::int64_t* __restrict count,
                        const double* __restrict values, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const double v = values[i];
            const bool kept = v == v;
            sum[i] += kept ? v : 0.0;
            count[i] += kept ? 1 : 0;
        }
    }

    // A kept value replaces the best unless it is not below it; the best of an empty
    // slice is NaN, which no value is "not below".
    static void addMins(double* __restrict best, double* __restrict bestAt,
                        std::int64_t* __restrict count, const double* __restrict values, double c,
                        std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const double v = values[i];
            const bool kept = v == v;
            const bool take = kept && !(v >= best[i]);
            best[i] = take ? v : best[i];
            bestAt[i] = take ? c : bestAt[i];
            count[i] += kept ? 1 : 0;
        }
    }

    static void addMaxes(double* __restrict best, double* __restrict bestAt,
                         std::int64_t* __restrict count, const double* __restrict values, double c,
                         std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const double v = values[i];
            const bool kept = v == v;
            const bool take = kept && !(v <= best[i]);
            best[i] = take ? v : best[i];
            bestAt[i] = take ? c : bestAt[i];
            count[i] += kept ? 1 : 0;
        }
    }

    // Several rows at once (addSumsOfRows and the like): each slice's state is read once
    // for Rows rows, which it takes one after the other. A point is kept where its value
    // passes Test against the constant (MeasureKernels::RowSelection's tests) and is
    // not NaN.
    template <int Test> static bool passes(double v, double constant)
    {
        using Selection = MeasureKernels::RowSelection;
        return Test == Selection::None             ? v == v
               : Test == Selection::Less           ? v < constant
               : Test == Selection::LessOrEqual    ? v <= constant
               : Test == Selection::Greater        ? v > constant
               : Test == Selection::GreaterOrEqual ? v >= constant
               : Test == Selection::Equal          ? v == constant
                                                   : (v != constant) & (v == v);
    }

    template <int Rows, int Test>
    static void addSumsOfRows(double* __restrict sum, std::int64_t* __restrict count,
                              const double* const* lines, double constant, std::size_t n)
    {
        const double* line[Rows];
        for (int r = 0; r < Rows; ++r)
            line[r] = lines[r];
        for (std::size_t i = 0; i < n; ++i) {
            double s = sum[i];
            std::int64_t c = count[i];
#pragma GCC unroll 8
            for (int r = 0; r < Rows; ++r) {
                const double v = line[r][i];
                const bool kept = passes<Test>(v, constant);
                s += kept ? v : 0.0;
                c += kept ? 1 : 0;
            }
            sum[i] = s;
            count[i] = c;
        }
    }

    // With At, the coordinate of the best too; without, bestAt is not touched (it may be
    // null).
    template <int Rows, int Test, bool Min, bool At>
    static void addBestsOfRows(double* __restrict best, double* __restrict bestAt,
                               std::int64_t* __restrict count, const double* const* lines,
                               const double* coordinates, double constant, std::size_t n)
    {
        const double* line[Rows];
        double c[Rows];
        for (int r = 0; r < Rows; ++r) {
            line[r] = lines[r];
            c[r] = coordinates[r];
        }
        for (std::size_t i = 0; i < n; ++i) {
            double b = best[i];
            double at = At ? bestAt[i] : 0.0;
            std::int64_t k = count[i];
#pragma GCC unroll 8
            for (int r = 0; r < Rows; ++r) {
                const double v = line[r][i];
                const bool kept = passes<Test>(v, constant);
                const bool take = kept & (Min ? !(v >= b) : !(v <= b));
                b = take ? v : b;
                at = take ? c[r] : at;
                k += kept ? 1 : 0;
            }
            best[i] = b;
            if (At)
                bestAt[i] = at;
            count[i] = k;
        }
    }

    // The trapezoids of Rows rows at positions position .. position + Rows - 1, each
    // slice as addTrapezoids() takes them one row after the other, a point kept where it
    // passes Test.
    template <int Rows, int Test>
    static void addTrapezoidsOfRows(const MeasureKernels::AcrossState& s,
                                    const double* const* lines, const double* coordinates,
                                    double constant, std::int64_t position, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            double sum = s.sum[i];
            std::int64_t lastKept = s.lastKept[i];
            double lastCoordinate = s.lastCoordinate[i];
            double lastValue = s.lastValue[i];
            bool hasArea = s.hasArea[i] != 0;
            std::int64_t count = s.count[i];
            for (int r = 0; r < Rows; ++r) {
                const double v = lines[r][i];
                const double c = coordinates[r];
                if (!passes<Test>(v, constant))
                    continue;
                if (lastKept == position + r - 1) {
                    sum += (c - lastCoordinate) * (lastValue + v) * 0.5; // as / 2
                    hasArea = true;
                }
                lastKept = position + r;
                lastCoordinate = c;
                lastValue = v;
                ++count;
            }
            s.sum[i] = sum;
            s.lastKept[i] = lastKept;
            s.lastCoordinate[i] = lastCoordinate;
            s.lastValue[i] = lastValue;
            s.hasArea[i] = hasArea ? 1 : 0;
            s.count[i] = count;
        }
    }

    template <int Test>
    static void rowsAcrossWith(MeasureKernels::RowOperation operation,
                               const MeasureKernels::AcrossState& s, const double* const* lines,
                               const double* coordinates, double constant, std::int64_t position,
                               std::size_t n)
    {
        constexpr int rows = MeasureKernels::rowsAcross;
        switch (operation) {
        case MeasureKernels::RowOperation::Min:
            if (!s.bestAt)
                return addBestsOfRows<rows, Test, true, false>(s.best, s.bestAt, s.count, lines,
                                                               coordinates, constant, n);
            return addBestsOfRows<rows, Test, true, true>(s.best, s.bestAt, s.count, lines,
                                                          coordinates, constant, n);
        case MeasureKernels::RowOperation::Max:
            if (!s.bestAt)
                return addBestsOfRows<rows, Test, false, false>(s.best, s.bestAt, s.count, lines,
                                                                coordinates, constant, n);
            return addBestsOfRows<rows, Test, false, true>(s.best, s.bestAt, s.count, lines,
                                                           coordinates, constant, n);
        case MeasureKernels::RowOperation::Trapezoid:
            return addTrapezoidsOfRows<MeasureKernels::trapezoidRowsAcross, Test>(
                s, lines, coordinates, constant, position, n);
        default:
            return addSumsOfRows<rows, Test>(s.sum, s.count, lines, constant, n);
        }
    }

    static void addRowsAcross(MeasureKernels::RowOperation operation,
                              const MeasureKernels::AcrossState& s, const double* const* lines,
                              const double* coordinates, int test, double constant,
                              std::int64_t position, std::size_t n)
    {
        using Selection = MeasureKernels::RowSelection;
        switch (test) {
        case Selection::Less:
            return rowsAcrossWith<Selection::Less>(operation, s, lines, coordinates, constant,
                                                   position, n);
        case Selection::LessOrEqual:
            return rowsAcrossWith<Selection::LessOrEqual>(operation, s, lines, coordinates,
                                                          constant, position, n);
        case Selection::Greater:
            return rowsAcrossWith<Selection::Greater>(operation, s, lines, coordinates, constant,
                                                      position, n);
        case Selection::GreaterOrEqual:
            return rowsAcrossWith<Selection::GreaterOrEqual>(operation, s, lines, coordinates,
                                                             constant, position, n);
        case Selection::Equal:
            return rowsAcrossWith<Selection::Equal>(operation, s, lines, coordinates, constant,
                                                    position, n);
        case Selection::NotEqual:
            return rowsAcrossWith<Selection::NotEqual>(operation, s, lines, coordinates, constant,
                                                       position, n);
        default:
            return rowsAcrossWith<Selection::None>(operation, s, lines, coordinates, constant,
                                                   position, n);
        }
    }

    static void addTrapezoids(double* __restrict sum, std::int64_t* __restrict lastKept,
                              double* __restrict lastCoordinate, double* __restrict lastValue,
                              std::uint8_t* __restrict hasArea, std::int64_t* __restrict count,
                              const double* __restrict values, double c, std::int64_t position,
                              std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const double v = values[i];
            const bool kept = v == v;
            const bool joins = kept & (lastKept[i] == position - 1);
            const double area = (c - lastCoordinate[i]) * (lastValue[i] + v) * 0.5; // as / 2
            sum[i] += joins ? area : 0.0;
            hasArea[i] |= std::uint8_t(joins);
            lastCoordinate[i] = kept ? c : lastCoordinate[i];
            lastValue[i] = kept ? v : lastValue[i];
            lastKept[i] = kept ? position : lastKept[i];
            count[i] += kept ? 1 : 0;
        }
    }
};

#endif
