#ifndef TOLMARA_BASELINERECORD_H
#define TOLMARA_BASELINERECORD_H

#include "baselinesettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

/**
 * The XML record of a "Fit a baseline" filter: the element "baseline" with the
 * attributes, in this order, "method", the method's parameters ("degree"; "lam", "p",
 * "iterations"; none for "rubberband"), "range" (the parser's text of the expression
 * that selects the points the fit may use), "along" ("x": each y value's row is a
 * spectrum; "y": each x value's column) and "output" ("subtract": z less the baseline;
 * "baseline": the baseline itself). Numbers are written in the shortest form that reads
 * back to the same double, texts by the rules every kind's record shares (RecordText).
 */
class BaselineRecord
{
public:
    enum class Along
    {
        X,
        Y
    };
    enum class Output
    {
        Subtract,
        Baseline
    };

    static QString tagName() { return QStringLiteral("baseline"); }
    static QString methodAttribute() { return QStringLiteral("method"); }
    static QString rangeAttribute() { return QStringLiteral("range"); }
    static QString alongAttribute() { return QStringLiteral("along"); }
    static QString outputAttribute() { return QStringLiteral("output"); }

    static QString alongName(Along along);
    /** The direction named @p name ("x" or "y"); false for any other text. */
    static bool alongFromName(const QString& name, Along* along);
    static QString outputName(Output output);
    /** The output named @p name ("subtract" or "baseline"); false for any other text. */
    static bool outputFromName(const QString& name, Output* output);
    /** Why @p name is no direction: `along "z": use x or y`. */
    static QString unknownAlongMessage(const QString& name);
    /** Why @p name is no output: `output "z": use subtract or baseline`. */
    static QString unknownOutputMessage(const QString& name);

    /** The parameters of @p settings' method as the record writes them, in order. */
    static QVector<QPair<QString, QString>> parameters(const BaselineSettings& settings);
    /** Every attribute a record of @p method takes, in the order they are written. */
    static QStringList attributes(BaselineMethod method);

    /** Settings of a filter given by a program; each one not set keeps the default. */
    struct Settings
    {
        /** The method and its parameters (the defaults: poly, degree 1). */
        BaselineSettings baseline;
        /** The range expression as typed. */
        std::optional<QString> range;
        std::optional<Along> along;
        std::optional<Output> output;
    };

    /** The element that a document would hold for a filter with @p settings. */
    static QByteArray element(const Settings& settings);
};

#endif
