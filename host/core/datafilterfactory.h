#ifndef TOLMARA_DATAFILTERFACTORY_H
#define TOLMARA_DATAFILTERFACTORY_H

#include "factory.h"

#include <QtPlugin>

/** The interface a filter plug-in's instance offers the host. */
class DataFilterFactory : public Factory
{
public:
    DataFilterFactory() = default;
    ~DataFilterFactory() override = default;
};

#define DataFilterFactory_iid "tolmara.DataFilterFactory/0.1"
Q_DECLARE_INTERFACE(DataFilterFactory, DataFilterFactory_iid)

#endif
