#ifndef TOLMARA_DATAFILTER_H
#define TOLMARA_DATAFILTER_H

#include "factoryobject.h"
#include "tolmarahost_export.h"
#include "variablemap.h"

#include <QPointer>
#include <QWidget>

class DataGrid;

/**
 * One step of a filter chain. The host applies it to a grid; its results reach the
 * host through the variable table.
 *
 * The interface's virtual operations keep this order: those of Model, those of
 * FactoryObject, then apply() and createWidget().
 */
class TOLMARAHOST_EXPORT DataFilter : public FactoryObject
{
public:
    explicit DataFilter(Factory* factory);
    ~DataFilter() override;

    /** Runs the filter on @p grid; results are inserted into @p variables. */
    virtual void apply(const DataGrid& grid, VariableMap& variables) = 0;
    /** Builds a new settings form. The caller owns it. */
    virtual QWidget* createWidget() = 0;

    /**
     * The host's way to ask for the form: calls createWidget() and records the
     * result in settingsWidget, which becomes null by itself when the form is
     * destroyed. The caller owns the form.
     */
    QWidget* makeSettingsWidget();

protected:
    /** Non-null exactly while the form made by makeSettingsWidget() exists. */
    QPointer<QWidget> settingsWidget;
};

#define DataFilter_iid "DataFilter"
Q_DECLARE_INTERFACE(DataFilter, DataFilter_iid)

#endif
