#ifndef TOLMARA_RANGEVARIABLEFILTERFACTORY_H
#define TOLMARA_RANGEVARIABLEFILTERFACTORY_H

#include "datafilterfactory.h"

#include <QObject>

/** The factory of the "Define a variable" filter kind; the plug-in's instance. */
class RangeVariableFilterFactory : public QObject, public DataFilterFactory
{
    Q_OBJECT
    Q_INTERFACES(DataFilterFactory)

public:
    RangeVariableFilterFactory();
    ~RangeVariableFilterFactory() override;

    QString name() const override;
    QString tagname() const override;
    QString description() const override;
    DataFilter* create() const override;
};

#endif
