#include "rangevariablefilterfactory.h"

#include "rangevariablefilter.h"
#include "rangevariablerecord.h"

RangeVariableFilterFactory::RangeVariableFilterFactory() : QObject(nullptr) {}

RangeVariableFilterFactory::~RangeVariableFilterFactory() = default;

QString RangeVariableFilterFactory::name() const
{
    return QString::fromLatin1("Define a variable");
}

QString RangeVariableFilterFactory::tagname() const
{
    return RangeVariableRecord::tagName();
}

QString RangeVariableFilterFactory::description() const
{
    return QString::fromLatin1("Define a variable that can be used later, e.g. in transforming "
                               "the data according do some parametrized formula.");
}

DataFilter* RangeVariableFilterFactory::create() const
{
    return new RangeVariableFilter;
}
