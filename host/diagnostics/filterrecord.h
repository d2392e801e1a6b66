#ifndef TOLMARA_FILTERRECORD_H
#define TOLMARA_FILTERRECORD_H

#include "tolmaradiagnostics_export.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class DataFilter;

/**
 * A filter's XML element as data: its tag, its attributes in order, the text of its
 * direct child elements, and the document line it starts on. Records are what the
 * diagnostics read a filter's settings from and what they make probe filters from, so
 * they never need more of a filter than its serializeToXml() and unserializeFromXml().
 */
class TOLMARADIAGNOSTICS_EXPORT FilterRecord
{
public:
    struct Attribute
    {
        QString name;
        QString value;
    };
    struct Child
    {
        QString name;
        QString text;
    };

    QString tag;
    QVector<Attribute> attributes;
    QVector<Child> children;
    /** The 1-based line of the element's start tag in its document, 0 if not known. */
    int line = 0;

    /** What @p filter writes of itself under its tagname(). */
    static FilterRecord of(DataFilter& filter);
    /** The first element of @p xml; a record with an empty tag if there is none. */
    static FilterRecord fromXml(const QByteArray& xml);
    /**
     * The filter elements of a filter-chain document (the root's child elements), in
     * order, with their lines. Empty when the document is not well-formed.
     */
    static QVector<FilterRecord> readDocument(const QByteArray& document);

    /** The element as text; carriage returns in child texts are kept as references. */
    QByteArray toXml() const;

    bool has(const QString& attribute) const;
    /** The attribute's value; a null string when it is missing. */
    QString value(const QString& attribute) const;
    /** A copy with @p attribute set to @p value (appended when it is new). */
    FilterRecord with(const QString& attribute, const QString& value) const;
    FilterRecord without(const QString& attribute) const;

    bool hasChild(const QString& name) const;
    /** The text of the last child named @p name; a null string when there is none. */
    QString childText(const QString& name) const;
    /** A copy whose children named @p name are replaced by one holding @p text. */
    FilterRecord withChild(const QString& name, const QString& text) const;
    FilterRecord withoutChild(const QString& name) const;

    /** Same tag, attributes (in order) and children; lines are not compared. */
    bool operator==(const FilterRecord& other) const;
    bool operator!=(const FilterRecord& other) const { return !(*this == other); }
};

#endif
