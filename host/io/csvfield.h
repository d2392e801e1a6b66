#ifndef TOLMARA_CSVFIELD_H
#define TOLMARA_CSVFIELD_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

/**
 * One CSV field (RFC 4180), the one rule of every CSV the programs write: quoted, with
 * quotes doubled, when it holds a comma, a quote, a line feed or a carriage return, or
 * starts or ends with a blank (which readers may drop); as it is otherwise.
 */
class TOLMARAIO_EXPORT CsvField
{
public:
    static QByteArray of(const QByteArray& field);
    static QString of(const QString& field);
};

#endif
