#include "baselinefilterfactory.h"

#include "baselinefilter.h"
#include "baselinerecord.h"

BaselineFilterFactory::BaselineFilterFactory() : QObject(nullptr) {}

BaselineFilterFactory::~BaselineFilterFactory() = default;

QString BaselineFilterFactory::name() const
{
    return QString::fromLatin1("Fit a baseline");
}

QString BaselineFilterFactory::tagname() const
{
    return BaselineRecord::tagName();
}

QString BaselineFilterFactory::description() const
{
    return QString::fromLatin1("Fit a baseline to each spectrum (a polynomial, a rubber band or "
                               "asymmetric least squares) through the points a range selects, "
                               "and subtract it or keep it.");
}

DataFilter* BaselineFilterFactory::create() const
{
    return new BaselineFilter;
}
