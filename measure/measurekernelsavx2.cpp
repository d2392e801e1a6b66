// MeasureKernels' loops for AVX2: this source alone is compiled with -mavx2, and its loops
// are called only where the processor has AVX2.

#include "measurekernels.h"
#include "measureloops.h"

namespace {

struct Tag
{
};
using Loops = MeasureLoops<Tag>;

} // namespace

const MeasureKernels::Path& MeasureKernels::avx2Path()
{
    static const Path path{"AVX2", Loops::addSums, Loops::addMins, Loops::addMaxes,
                           Loops::addTrapezoids};
    return path;
}
