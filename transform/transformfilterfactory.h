#ifndef TOLMARA_TRANSFORMFILTERFACTORY_H
#define TOLMARA_TRANSFORMFILTERFACTORY_H

#include "datafilterfactory.h"

#include <QObject>

/** The factory of the "Transform the data" filter kind; the plug-in's instance. */
class TransformFilterFactory : public QObject, public DataFilterFactory
{
    Q_OBJECT
    Q_INTERFACES(DataFilterFactory)

public:
    TransformFilterFactory();
    ~TransformFilterFactory() override;

    QString name() const override;
    QString tagname() const override;
    QString description() const override;
    DataFilter* create() const override;
};

#endif
