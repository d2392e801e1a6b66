#include "slicesums.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool processorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

SliceSums::InstructionSet initialSet()
{
    const char* asked = std::getenv("TOLMARA_VECTOR");
    if (asked && std::strcmp(asked, "sse2") == 0)
        return SliceSums::InstructionSet::Sse2;
    return processorHasAvx2() ? SliceSums::InstructionSet::Avx2 : SliceSums::InstructionSet::Sse2;
}

std::atomic<SliceSums::InstructionSet>& chosenSet()
{
    static std::atomic<SliceSums::InstructionSet> chosen(initialSet());
    return chosen;
}

} // namespace

SliceSums::InstructionSet SliceSums::instructionSetInUse()
{
    return chosenSet().load(std::memory_order_relaxed);
}

const char* SliceSums::instructionSet()
{
    return path().name;
}

bool SliceSums::useInstructionSet(InstructionSet set)
{
    if (set == InstructionSet::Avx2 && !processorHasAvx2())
        return false;
    chosenSet().store(set, std::memory_order_relaxed);
    return true;
}

const SliceSums::Path& SliceSums::path()
{
    return instructionSetInUse() == InstructionSet::Avx2 ? avx2Path() : sse2Path();
}

void SliceSums::addRows(const double* const* lines, int count, int length,
                        const Operation& operation, double* sums)
{
    path().addRows(lines, count, length, operation, sums);
}

void SliceSums::addColumns(const double* const* lines, int count, int length, double* sums)
{
    path().addColumns(lines, count, length, sums);
}

void SliceSums::addSelectedRows(const double* const* ranges, const double* const* values, int count,
                                int length, double* sums, int* counts)
{
    path().addSelectedRows(ranges, values, count, length, sums, counts);
}

void SliceSums::addSelectedColumns(const double* const* ranges, const double* const* values,
                                   int count, int length, double* sums, int* counts)
{
    path().addSelectedColumns(ranges, values, count, length, sums, counts);
}

void SliceSums::addComparedRows(Comparison comparison, const double* const* left,
                                const double* const* right, const double* rightValue,
                                const double* const* values, int count, int length, double* sums,
                                int* counts)
{
    path().addComparedRows(int(comparison), left, right, rightValue, values, count, length, sums,
                           counts);
}

void SliceSums::addComparedColumns(Comparison comparison, const double* const* left,
                                   const double* const* right, const double* rightValue,
                                   const double* const* values, int count, int length, double* sums,
                                   int* counts)
{
    path().addComparedColumns(int(comparison), left, right, rightValue, values, count, length, sums,
                              counts);
}
