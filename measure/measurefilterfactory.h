#ifndef TOLMARA_MEASUREFILTERFACTORY_H
#define TOLMARA_MEASUREFILTERFACTORY_H

#include "datafilterfactory.h"

#include <QObject>

/** The factory of the "Measure a region" filter kind; the plug-in's instance. */
class MeasureFilterFactory : public QObject, public DataFilterFactory
{
    Q_OBJECT
    Q_INTERFACES(DataFilterFactory)

public:
    MeasureFilterFactory();
    ~MeasureFilterFactory() override;

    QString name() const override;
    QString tagname() const override;
    QString description() const override;
    DataFilter* create() const override;
};

#endif
