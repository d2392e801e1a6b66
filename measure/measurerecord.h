#ifndef TOLMARA_MEASURERECORD_H
#define TOLMARA_MEASURERECORD_H

#include <QByteArray>
#include <QString>

#include <optional>

/**
 * The XML record of a "Measure a region" filter: the element "measure" with the
 * attributes "name", "range" and "expression" (the parser's text of each expression),
 * "type" (0 a function of y, 1 a function of x, 2 one number, as a define filter's) and
 * "statistic" (the statistic's name, MeasureStatistic). Texts are stored by the rules
 * every kind's record shares (RecordText). A program that makes a filter from settings
 * of its own (the runner's command line, the Python module) writes them as an element
 * here and hands it to the filter's own reading.
 */
class MeasureRecord
{
public:
    static QString tagName() { return QStringLiteral("measure"); }
    static QString nameAttribute() { return QStringLiteral("name"); }
    static QString rangeAttribute() { return QStringLiteral("range"); }
    static QString expressionAttribute() { return QStringLiteral("expression"); }
    static QString typeAttribute() { return QStringLiteral("type"); }
    static QString statisticAttribute() { return QStringLiteral("statistic"); }

    /** The stored "type": the slices and the kind of variable. */
    enum class Type
    {
        Row = 0,   ///< one slice per y value, its points along x: a function of y
        Col = 1,   ///< one slice per x value, its points along y: a function of x
        Single = 2 ///< the whole grid: one number
    };

    static int number(Type type) { return int(type); }
    static QString text(Type type) { return QString::number(number(type)); }
    /** The type stored as @p number, or nothing for a number out of range. */
    static std::optional<Type> typeOfNumber(int number);
    /** The type named "row", "col" or "single", or nothing for any other name. */
    static std::optional<Type> typeOfKindName(const QString& kindName);

    /** Settings of a filter given by a program; each one not set keeps the default. */
    struct Settings
    {
        std::optional<QString> name;
        /** The range expression as typed. */
        std::optional<QString> range;
        /** The value expression as typed. */
        std::optional<QString> value;
        /** A stored type (0 to 2). */
        std::optional<int> type;
        /** The statistic's name. */
        std::optional<QString> statistic;
    };

    /** The element that a document would hold for a filter with @p settings. */
    static QByteArray element(const Settings& settings);
};

#endif
