#include "transformfilterfactory.h"

#include "transformfilter.h"
#include "transformrecord.h"

TransformFilterFactory::TransformFilterFactory() : QObject(nullptr) {}

TransformFilterFactory::~TransformFilterFactory() = default;

QString TransformFilterFactory::name() const
{
    return QString::fromLatin1("Transform the data");
}

QString TransformFilterFactory::tagname() const
{
    return TransformRecord::tagName();
}

QString TransformFilterFactory::description() const
{
    return QString::fromLatin1("Give every point a new z computed from its x, y and z and the "
                               "variables defined before, where a range expression says so.");
}

DataFilter* TransformFilterFactory::create() const
{
    return new TransformFilter;
}
