#ifndef TOLMARA_MEASURELOOPS_H
#define TOLMARA_MEASURELOOPS_H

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
