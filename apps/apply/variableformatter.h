#ifndef TOLMARA_VARIABLEFORMATTER_H
#define TOLMARA_VARIABLEFORMATTER_H

#include "variablemap.h"

#include <QByteArray>
#include <QString>

class DataGrid;

/**
 * Writes a variable table as text, JSON or CSV, in the table's order. Every number
 * is written in the shortest form that reads back to the same double.
 *
 * - text: one block per variable, blocks separated by a blank line. A block starts
 *   with a comment line "# NAME: KIND ..." and, for a row or column, a comment line
 *   naming its two columns (the axis by the grid's name for it, else "y" or "x");
 *   then one line per value: for a row "Y<TAB>VALUE", for a column "X<TAB>VALUE", for
 *   a single value "VALUE". Control characters in a name are written as \n, \r, \t
 *   or \xNN, and a backslash as "\\".
 * - csv: a header line "name,kind,index,axis,value,axis_name", then one line per
 *   value; "axis" is the y value of a row's entry or the x value of a column's, empty
 *   for a single value, and "axis_name" the grid's name for that axis (often empty).
 *   Fields are quoted by the one CSV rule (CsvField).
 * - json: {"variables": [{"name": ..., "kind": "single"|"row"|"col",
 *   "values": [...], "axis": [...]}, ...], "x_name": ..., "y_name": ...}; "axis" (rows
 *   and columns only) holds the axis value of each entry as far as the axis goes, and
 *   the names are there when the grid has them. Non-finite numbers as the strings
 *   "NaN", "Infinity" and "-Infinity".
 *
 * In text and CSV non-finite numbers are "nan", "inf" and "-inf". An entry of a row
 * or column past the end of its grid axis (typed numbers need not match the grid)
 * gets "-" in text and an empty axis field in CSV.
 */
class VariableFormatter
{
public:
    enum class Format
    {
        Text,
        Json,
        Csv
    };

    static QByteArray format(const VariableMap& variables, const DataGrid& grid, Format format);

    /** The shortest text that reads back to @p value; "nan", "inf", "-inf" if not finite. */
    static QByteArray number(double value);
    /** As number(), but non-finite values as the JSON strings "NaN", "Infinity", "-Infinity". */
    static QByteArray jsonNumber(double value);
    /** @p text as a JSON string literal, quotes included. */
    static QByteArray jsonString(const QString& text);

    /** Sets @p format from "text", "json" or "csv"; false for any other text. */
    static bool formatFromName(const QString& name, Format* format);
};

#endif
