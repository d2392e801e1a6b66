#ifndef TOLMARA_TESTFILTERS_H
#define TOLMARA_TESTFILTERS_H

#include "rangevariablefilter.h"
#include "rangevariablerecord.h"

#include <QString>

#include <memory>

class QWidget;

/**
 * Filters set up and looked at through their public faces: the XML record a document
 * holds, and the rows of the settings form.
 */
class TestFilters
{
public:
    /** Makes @p filter read the element a document would hold for @p settings. */
    static void read(RangeVariableFilter& filter, const RangeVariableRecord::Settings& settings);
    /** A new filter that has read the element for @p settings. */
    static std::unique_ptr<RangeVariableFilter> make(const RangeVariableRecord::Settings& settings);

    /** The field of the row labelled @p label in the settings form @p form, or null. */
    static QWidget* formField(QWidget* form, const QString& label);
    template <typename Widget> static Widget* formField(QWidget* form, const QString& label)
    {
        return qobject_cast<Widget*>(formField(form, label));
    }
};

#endif
