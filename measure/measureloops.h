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

    // Several rows at once (addSumsOfRows and the like): each slice's sum, count and
    // best are read once for Rows rows, which it takes one after the other.
    template <int Rows>
    static void addSumsOfRows(double* __restrict sum, std::int64_t* __restrict count,
                              const double* const* lines, std::size_t n)
    {
        const double* line[Rows];
        for (int r = 0; r < Rows; ++r)
            line[r] = lines[r];
        for (std::size_t i = 0; i < n; ++i) {
            double s = sum[i];
            std::int64_t c = count[i];
            for (int r = 0; r < Rows; ++r) {
                const double v = line[r][i];
                const bool kept = v == v;
                s += kept ? v : 0.0;
                c += kept ? 1 : 0;
            }
            sum[i] = s;
            count[i] = c;
        }
    }

    template <int Rows, bool Min>
    static void addBestsOfRows(double* __restrict best, double* __restrict bestAt,
                               std::int64_t* __restrict count, const double* const* lines,
                               const double* coordinates, std::size_t n)
    {
        const double* line[Rows];
        double c[Rows];
        for (int r = 0; r < Rows; ++r) {
            line[r] = lines[r];
            c[r] = coordinates[r];
        }
        for (std::size_t i = 0; i < n; ++i) {
            double b = best[i];
            double at = bestAt[i];
            std::int64_t k = count[i];
            for (int r = 0; r < Rows; ++r) {
                const double v = line[r][i];
                const bool kept = v == v;
                const bool take = kept && (Min ? !(v >= b) : !(v <= b));
                b = take ? v : b;
                at = take ? c[r] : at;
                k += kept ? 1 : 0;
            }
            best[i] = b;
            bestAt[i] = at;
            count[i] = k;
        }
    }

    static void addRowsAcross(MeasureKernels::RowOperation operation, double* sum,
                              std::int64_t* count, double* best, double* bestAt,
                              const double* const* lines, const double* coordinates, std::size_t n)
    {
        switch (operation) {
        case MeasureKernels::RowOperation::Min:
            return addBestsOfRows<MeasureKernels::rowsAcross, true>(best, bestAt, count, lines,
                                                                    coordinates, n);
        case MeasureKernels::RowOperation::Max:
            return addBestsOfRows<MeasureKernels::rowsAcross, false>(best, bestAt, count, lines,
                                                                     coordinates, n);
        default:
            return addSumsOfRows<MeasureKernels::rowsAcross>(sum, count, lines, n);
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
            const bool joins = kept && lastKept[i] == position - 1;
            const double area = (c - lastCoordinate[i]) * (lastValue[i] + v) / 2.0;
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
