#ifndef TOLMARA_FILTERDESCRIPTION_H
#define TOLMARA_FILTERDESCRIPTION_H

#include "tolmaracore_export.h"

#include <QFlags>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtPlugin>

class DataFilter;

/**
 * What a filter kind says of itself, so that a host can check a filter of any kind
 * without knowing the kind: the attributes and child elements its record takes, its
 * expressions (which attribute holds each, its role, the names it may use), the
 * variable it defines, and which of the checks that only make sense for averaging
 * apply to it as it stands. A filter offers it besides DataFilter; the host finds it
 * with of(), and a kind without it is simply not described.
 *
 * Every answer is about the filter as it is now (its record as serializeToXml() writes
 * it), and asking changes nothing.
 */
class TOLMARACORE_EXPORT FilterDescription
{
public:
    /** What an expression is for. */
    enum class Role
    {
        /** Selects the grid points where it is not zero. */
        Range,
        /** Is averaged over the selected points. */
        Value,
        /** Gives each selected point its new z. */
        Formula
    };

    /** The checks that only make sense for a filter that averages or takes numbers. */
    enum class Check
    {
        /**
         * The result is a mean per slice (or one weighted mean) of the value over the
         * range: a 0 may be a slice without points.
         */
        EmptySlices = 0x1,
        /** A NaN value at one selected point makes a whole mean NaN. */
        NanAveraged = 0x2,
        /**
         * The result is typed numbers, read until the first piece that is no number; the
         * filter's expressions are then not evaluated.
         */
        TypedNumbers = 0x4,
        /**
         * The result is a statistic per slice (or one over the grid) of the value over
         * the range, NaN values left out: a slice where nothing is left gives NaN (a
         * count 0), and the `averaged` settings make the filter count the points kept.
         */
        NothingKept = 0x8
    };
    Q_DECLARE_FLAGS(Checks, Check)

    /** How the result is split: one number, one value per y value, one per x value. */
    enum class Slices
    {
        None,
        PerY,
        PerX
    };

    /**
     * What the result makes of the value expression's units, so that a host can give the
     * result units where they follow and none where they do not.
     */
    enum class ResultUnits
    {
        /** Nothing follows (typed numbers, a count, a kind that does not say). */
        None,
        /** The value's units: a mean, median, minimum, maximum or sum of it. */
        Value,
        /** The value's units times those of the axis summed over: an integral of it. */
        ValueTimesAxis
    };

    struct Expression
    {
        /** The record's attribute that holds the expression (the parser's text). */
        QString attribute;
        Role role = Role::Range;
        /** The grid's names it may use: "x", "y", "z". */
        QStringList gridNames;
        /** Whether it may name the variables that earlier filters defined. */
        bool tableVariables = false;
    };

    /** One attribute of the record set to a value. */
    struct Setting
    {
        QString attribute;
        QString value;
    };

    /** What the averaging checks need to know, and how to make probes for them. */
    struct Averaging
    {
        /** The checks that apply to the filter as it stands; none for other kinds. */
        Checks checks;
        Slices slices = Slices::None;
        /** Settings that make a filter of the kind average its value over its range. */
        QVector<Setting> averaged;
        /** Settings that make its result one number (a mean over every slice). */
        QVector<Setting> oneNumber;
        /** Settings that make it take typed numbers and keep every one, in order. */
        QVector<Setting> everyNumber;
        /** The child element that holds the typed numbers. */
        QString numbersElement;
        /** The result's units, from those of the Value expression. */
        ResultUnits units = ResultUnits::None;
    };

    /**
     * What a kind that fits a curve to each slice of the grid needs of its range, so that
     * a host can tell before the apply that the range selects too few points somewhere.
     */
    struct Fitting
    {
        /**
         * The slices fitted: PerY, each y value's row; PerX, each x value's column; None
         * for a kind that fits nothing.
         */
        Slices slices = Slices::None;
        /** The selected points whose z is not NaN that each slice needs. */
        int points = 0;
        /** Whether a slice of fewer points than that needs only all of its own. */
        bool atMostSlice = false;
        /** What is fitted, for messages: "a polynomial of degree 3". */
        QString fit;
    };

    /**
     * What a filter's last apply saw of NaN values, row by row: for each y value of the
     * grid, the points its Range expression selected and how many of them had a NaN
     * Value. Both empty when the kind does not tell.
     */
    struct NanCounts
    {
        QVector<qint64> selected;
        QVector<qint64> nan;
    };

    virtual ~FilterDescription();

    /** The attributes the record takes. */
    virtual QStringList attributes() const = 0;
    /** The child elements the record takes. */
    virtual QStringList elements() const = 0;
    /** The expressions, in the order a user sees them. */
    virtual QVector<Expression> expressions() const = 0;
    /** The name of the variable the filter defines; empty for a filter that defines none. */
    virtual QString definedVariable() const = 0;
    virtual Averaging averaging() const = 0;
    /**
     * What the filter's last apply computed anyway: how many points its range selected
     * for each value of its result (one count for a result of one number). Empty when the
     * kind does not tell, or the last apply averaged nothing (typed numbers). The host's
     * checks take it instead of applying a probe to count the points.
     */
    virtual QVector<qint64> selectedCounts() const;
    /**
     * The NaN values the last apply met at the points its range selected, per row of the
     * grid, as that apply counted them; empty when the kind does not tell, or the last
     * apply did not count them (typed numbers, or an apply that walked its slices
     * otherwise). The host's NaN check takes it instead of applying a probe to count them.
     */
    virtual NanCounts nanCounts() const;
    /**
     * What the filter's fit needs of the points its Range expression selects, as it
     * stands; nothing (slices None) for a kind that fits nothing.
     */
    virtual Fitting fitting() const;

    /** @p filter's description, or null for a kind that does not describe itself. */
    static FilterDescription* of(DataFilter* filter);
    static const FilterDescription* of(const DataFilter* filter);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FilterDescription::Checks)

#define FilterDescription_iid "tolmara.FilterDescription/0.1"
Q_DECLARE_INTERFACE(FilterDescription, FilterDescription_iid)

#endif
