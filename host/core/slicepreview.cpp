#include "slicepreview.h"

#include "datafilter.h"

SlicePreview::~SlicePreview() = default;

SlicePreview::Preview SlicePreview::previewSlice(const DataGrid& grid, const VariableMap& variables,
                                                 Along along, int index)
{
    const Task task = previewTask(grid, variables, along, index);
    return task ? task() : Preview();
}

SlicePreview* SlicePreview::of(DataFilter* filter)
{
    // As for GridTransform: the type information lives in this library alone, so the
    // cast finds the interface in filters of any plug-in.
    return dynamic_cast<SlicePreview*>(filter);
}
