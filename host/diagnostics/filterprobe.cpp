#include "filterprobe.h"

#include "datafilter.h"
#include "datagrid.h"
#include "factory.h"
#include "gridtransform.h"
#include "variablemap.h"

#include <QXmlStreamReader>

namespace {

void read(DataFilter& filter, const FilterRecord& record)
{
    const QByteArray xml = record.toXml();
    QXmlStreamReader reader(xml);
    if (reader.readNextStartElement())
        filter.unserializeFromXml(&reader);
}

} // namespace

std::unique_ptr<DataFilter> FilterProbe::make(const DataFilter& kind, const FilterRecord& record)
{
    if (!kind.factory())
        return nullptr;
    std::unique_ptr<DataFilter> probe(kind.factory()->create());
    if (probe)
        read(*probe, record);
    return probe;
}

Variable FilterProbe::apply(const DataFilter& kind, const FilterRecord& record,
                            const DataGrid& grid)
{
    std::unique_ptr<DataFilter> probe = make(kind, record);
    if (!probe)
        return Variable();
    VariableMap variables;
    probe->apply(grid, variables);
    return variables.isEmpty() ? Variable() : variables.first();
}

void FilterProbe::check(const DataFilter& kind, const FilterRecord& record, const DataGrid& grid,
                        const VariableMap& variables)
{
    std::unique_ptr<DataFilter> probe = make(kind, record);
    if (!probe)
        return;
    VariableMap table = variables;
    probe->apply(grid, table);
}

DataGrid FilterProbe::transform(const DataFilter& kind, const FilterRecord& record,
                                const DataGrid& grid, const VariableMap& variables)
{
    std::unique_ptr<DataFilter> probe = make(kind, record);
    GridTransform* transform = probe ? GridTransform::of(probe.get()) : nullptr;
    return transform ? transform->transformGrid(grid, variables) : grid;
}

FilterRecord FilterProbe::writtenBack(const DataFilter& kind, const FilterRecord& record)
{
    std::unique_ptr<DataFilter> probe = make(kind, record);
    return probe ? FilterRecord::of(*probe) : FilterRecord();
}

FilterRecord FilterProbe::writtenBackAfter(const DataFilter& kind, const FilterRecord& first,
                                           const FilterRecord& second)
{
    std::unique_ptr<DataFilter> probe = make(kind, first);
    if (!probe)
        return FilterRecord();
    read(*probe, second);
    return FilterRecord::of(*probe);
}

FilterRecord FilterProbe::with(const FilterRecord& record,
                               const QVector<FilterDescription::Setting>& settings)
{
    FilterRecord result = record;
    for (const FilterDescription::Setting& setting : settings)
        result = result.with(setting.attribute, setting.value);
    return result;
}
