// MeasureKernels' loops for SSE2, which every x86-64 processor has.

#include "measurekernels.h"
#include "measureloops.h"

namespace {

struct Tag
{
};
using Loops = MeasureLoops<Tag>;

} // namespace

const MeasureKernels::Path& MeasureKernels::sse2Path()
{
    static const Path path{"SSE2", Loops::addSums, Loops::addMins, Loops::addMaxes,
                           Loops::addTrapezoids};
    return path;
}
