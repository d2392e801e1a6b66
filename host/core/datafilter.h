#ifndef TOLMARA_DATAFILTER_H
#define TOLMARA_DATAFILTER_H

#include "factoryobject.h"
#include "tolmaracore_export.h"
#include "variablemap.h"

#include <QPointer>
#include <QtPlugin>

class DataGrid;
class FilterForm;
class QWidget;

/**
 * One step of a filter chain. The host applies it to a grid; its results reach the
 * host through the variable table.
 *
 * The interface's virtual operations keep this order: those of Model, those of
 * FactoryObject, then apply() and createWidget().
 */
class TOLMARACORE_EXPORT DataFilter : public FactoryObject
{
public:
    explicit DataFilter(Factory* factory);
    ~DataFilter() override;

    /** Runs the filter on @p grid; results are inserted into @p variables. */
    virtual void apply(const DataGrid& grid, VariableMap& variables) = 0;
    /**
     * Builds a new settings form. The caller owns it. The host asks for it through
     * FilterForm::open(), which records it in settingsWidget. A plug-in's form comes from
     * its form module (FormModule); null when that cannot be had, and
     * FormModule::lastError() says why.
     */
    virtual QWidget* createWidget() = 0;

protected:
    /** Non-null exactly while the form opened by FilterForm::open() exists. */
    QPointer<QWidget> settingsWidget;

private:
    // Recording the form takes QWidget's definition, which this library does without.
    friend class FilterForm;
};

#define DataFilter_iid "DataFilter"
Q_DECLARE_INTERFACE(DataFilter, DataFilter_iid)

#endif
