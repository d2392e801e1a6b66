#include "measurefilterfactory.h"

#include "measurefilter.h"
#include "measurerecord.h"

MeasureFilterFactory::MeasureFilterFactory() : QObject(nullptr) {}

MeasureFilterFactory::~MeasureFilterFactory() = default;

QString MeasureFilterFactory::name() const
{
    return QString::fromLatin1("Measure a region");
}

QString MeasureFilterFactory::tagname() const
{
    return MeasureRecord::tagName();
}

QString MeasureFilterFactory::description() const
{
    return QString::fromLatin1("Define a variable that holds a statistic (mean, median, std, "
                               "integral, peak, ...) of a value over the points a range "
                               "selects, NaN values left out.");
}

DataFilter* MeasureFilterFactory::create() const
{
    return new MeasureFilter;
}
