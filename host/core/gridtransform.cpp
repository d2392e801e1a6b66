#include "gridtransform.h"

#include "datafilter.h"

GridTransform::~GridTransform() = default;

GridTransform* GridTransform::of(DataFilter* filter)
{
    // The interface's type information lives in this library alone, so the cast finds
    // it in filters of any plug-in.
    return dynamic_cast<GridTransform*>(filter);
}
