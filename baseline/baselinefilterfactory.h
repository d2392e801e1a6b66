#ifndef TOLMARA_BASELINEFILTERFACTORY_H
#define TOLMARA_BASELINEFILTERFACTORY_H

#include "datafilterfactory.h"

#include <QObject>

/** The factory of the "Fit a baseline" filter kind; the plug-in's instance. */
class BaselineFilterFactory : public QObject, public DataFilterFactory
{
    Q_OBJECT
    Q_INTERFACES(DataFilterFactory)

public:
    BaselineFilterFactory();
    ~BaselineFilterFactory() override;

    QString name() const override;
    QString tagname() const override;
    QString description() const override;
    DataFilter* create() const override;
};

#endif
