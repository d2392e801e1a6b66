#include "filterdescription.h"

#include "datafilter.h"

FilterDescription::~FilterDescription() = default;

QVector<qint64> FilterDescription::selectedCounts() const
{
    return {};
}

FilterDescription::NanCounts FilterDescription::nanCounts() const
{
    return NanCounts();
}

FilterDescription::Fitting FilterDescription::fitting() const
{
    return Fitting();
}

FilterDescription* FilterDescription::of(DataFilter* filter)
{
    // As for GridTransform: the type information lives in this library alone, so the
    // cast finds the interface in filters of any plug-in.
    return dynamic_cast<FilterDescription*>(filter);
}

const FilterDescription* FilterDescription::of(const DataFilter* filter)
{
    return dynamic_cast<const FilterDescription*>(filter);
}
