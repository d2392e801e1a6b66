#include "measurekernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool processorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

MeasureKernels::InstructionSet initialSet()
{
    const char* asked = std::getenv("TOLMARA_VECTOR");
    if (asked && std::strcmp(asked, "sse2") == 0)
        return MeasureKernels::InstructionSet::Sse2;
    return processorHasAvx2() ? MeasureKernels::InstructionSet::Avx2
                              : MeasureKernels::InstructionSet::Sse2;
}

std::atomic<MeasureKernels::InstructionSet>& chosenSet()
{
    static std::atomic<MeasureKernels::InstructionSet> chosen(initialSet());
    return chosen;
}

} // namespace

MeasureKernels::InstructionSet MeasureKernels::instructionSetInUse()
{
    return chosenSet().load(std::memory_order_relaxed);
}

const char* MeasureKernels::instructionSet()
{
    return path().name;
}

bool MeasureKernels::useInstructionSet(InstructionSet set)
{
    if (set == InstructionSet::Avx2 && !processorHasAvx2())
        return false;
    chosenSet().store(set, std::memory_order_relaxed);
    return true;
}

const MeasureKernels::Path& MeasureKernels::path()
{
    return instructionSetInUse() == InstructionSet::Avx2 ? avx2Path() : sse2Path();
}

void MeasureKernels::addSums(double* sum, std::int64_t* count, const double* values, std::size_t n)
{
    path().addSums(sum, count, values, n);
}

void MeasureKernels::addMins(double* best, double* bestAt, std::int64_t* count,
                             const double* values, double c, std::size_t n)
{
    path().addMins(best, bestAt, count, values, c, n);
}

void MeasureKernels::addMaxes(double* best, double* bestAt, std::int64_t* count,
                              const double* values, double c, std::size_t n)
{
    path().addMaxes(best, bestAt, count, values, c, n);
}

void MeasureKernels::addTrapezoids(double* sum, std::int64_t* lastKept, double* lastCoordinate,
                                   double* lastValue, std::uint8_t* hasArea, std::int64_t* count,
                                   const double* values, double c, std::int64_t position,
                                   std::size_t n)
{
    path().addTrapezoids(sum, lastKept, lastCoordinate, lastValue, hasArea, count, values, c,
                         position, n);
}

void MeasureKernels::addRows(RowOperation operation, const double* const* lines,
                             const RowSelection& selection, int lineCount, int from, int to,
                             const double* coordinates, double position, RowState& state)
{
    path().addRows(operation, lines, selection, lineCount, from, to, coordinates, position, state);
}

void MeasureKernels::addRowsAcross(RowOperation operation, const AcrossState& state,
                                   const double* const* lines, const double* coordinates, int test,
                                   double constant, std::int64_t position, std::size_t n)
{
    path().addRowsAcross(operation, state, lines, coordinates, test, constant, position, n);
}

double MeasureKernels::bestOfRows(RowOperation operation, const double* z, std::ptrdiff_t stride,
                                  int rows, const std::int32_t* runs, int runCount, int test,
                                  double constant)
{
    return path().bestOfRows(operation, z, stride, rows, runs, runCount, test, constant);
}
