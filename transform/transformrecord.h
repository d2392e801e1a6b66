#ifndef TOLMARA_TRANSFORMRECORD_H
#define TOLMARA_TRANSFORMRECORD_H

#include <QByteArray>
#include <QString>

#include <optional>

/**
 * The XML record of a "Transform the data" filter: the element "transform" with the
 * attributes "formula" and "range", each the parser's text of its expression. Texts are
 * stored by the rules every kind's record shares (RecordText):
 * expressions with the parser's one blank, characters XML cannot hold replaced.
 */
class TransformRecord
{
public:
    static QString tagName() { return QStringLiteral("transform"); }
    static QString formulaAttribute() { return QStringLiteral("formula"); }
    static QString rangeAttribute() { return QStringLiteral("range"); }

    /** Settings of a filter given by a program; each one not set keeps the default. */
    struct Settings
    {
        /** The formula as typed. */
        std::optional<QString> formula;
        /** The range expression as typed. */
        std::optional<QString> range;
    };

    /** The element that a document would hold for a filter with @p settings. */
    static QByteArray element(const Settings& settings);
};

#endif
