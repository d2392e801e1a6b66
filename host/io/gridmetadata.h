#ifndef TOLMARA_GRIDMETADATA_H
#define TOLMARA_GRIDMETADATA_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>
#include <QVector>

/**
 * What a grid file says about its grid beside the numbers: the name of the variable the
 * grid was read from, the names of its x and y dimensions, and the attributes of that
 * variable and of the axes' coordinate variables (units, long_name, _FillValue, ...),
 * and the file's own attributes.
 * A NetCDF file fills it; a text file names its axes only (DataGrid's axis names), and
 * leaves it empty. Writers take it over where they can, so a file written from a grid
 * keeps the names it was read with.
 */
class TOLMARAIO_EXPORT GridMetadata
{
public:
    /** One attribute: text, or numbers with the NetCDF type they were stored in. */
    struct Attribute
    {
        QString name;
        bool isText = true;
        QString text;
        QVector<double> numbers;
        /** The netCDF type of the numbers (NC_DOUBLE, NC_FLOAT, ...); 0 for text. */
        int numberType = 0;

        bool operator==(const Attribute& other) const;
    };
    using Attributes = QVector<Attribute>;

    QString variableName;
    QString xDimension;
    QString yDimension;
    Attributes variableAttributes;
    Attributes xAttributes;
    Attributes yAttributes;
    /** The file's own (global) attributes: title, Conventions, history, ... */
    Attributes fileAttributes;

    bool isEmpty() const;
    /** The attribute @p name of @p attributes, or null when there is none. */
    static const Attribute* find(const Attributes& attributes, const QString& name);
    /** A text attribute's text; empty when it is missing or holds numbers. */
    static QString text(const Attributes& attributes, const QString& name);

    /** The whole as JSON (for a reader in another process), and back. */
    QByteArray toJson() const;
    /** False, with @p metadata untouched, for text that is not what toJson() writes. */
    static bool fromJson(const QByteArray& json, GridMetadata* metadata);

    bool operator==(const GridMetadata& other) const;
    bool operator!=(const GridMetadata& other) const { return !(*this == other); }
};

#endif
