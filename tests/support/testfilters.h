#ifndef TOLMARA_TESTFILTERS_H
#define TOLMARA_TESTFILTERS_H

#include "rangevariablefilter.h"
#include "rangevariablerecord.h"

#include <QString>
#include <QVector>

#include <iosfwd>
#include <memory>
#include <string>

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

    /** The element the filter writes when saved under @p tag. */
    static QString saved(RangeVariableFilter& filter,
                         const QString& tag = RangeVariableRecord::tagName());

    /**
     * The numbers the filter takes from its typed or pasted text, as applying shows
     * them. The filter is switched to typed numbers as a row for one apply through its
     * record, then given back its type and definition the same way; it must have no
     * open form and hold a type from 0 to 2.
     */
    static QVector<double> typedNumbers(RangeVariableFilter& filter);

    /** Everything a filter's record carries, as its saved element and applying show it. */
    struct State
    {
        QString name;
        std::string range; // as the parser reports it, with its trailing blank
        std::string value;
        int type = 0;
        int definition = 0;
        QString text;
        QVector<double> values;

        bool operator==(const State& other) const;
        bool operator!=(const State& other) const { return !(*this == other); }
    };
    /** A new filter's state. */
    static State defaults();
    /** What the saved element of @p filter shows; values stays empty. Works with a form open. */
    static State recordOf(RangeVariableFilter& filter);
    /** What @p filter holds, read from its saved element and typedNumbers(). */
    static State stateOf(RangeVariableFilter& filter);
    /** Makes @p filter hold @p state by reading the element a document would hold for it. */
    static void setState(RangeVariableFilter& filter, const State& state);

    /** The field of the row labelled @p label in the settings form @p form, or null. */
    static QWidget* formField(QWidget* form, const QString& label);
    template <typename Widget> static Widget* formField(QWidget* form, const QString& label)
    {
        return qobject_cast<Widget*>(formField(form, label));
    }
};

void PrintTo(const TestFilters::State& state, std::ostream* os);

#endif
