#ifndef TOLMARA_PROVENANCE_H
#define TOLMARA_PROVENANCE_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

/**
 * The record of what made a result: the tolmara version, the chain that ran (its
 * document's whole text and SHA-256), each input file (its path as given and absolute,
 * size and modification time, and its SHA-256 with --checksums), the command line and
 * the working folder, and the UTC time. It goes into JSON and JSON Lines output as the
 * member "provenance", and with --provenance into a file of its own; --rerun reads it
 * back.
 */
class TOLMARAIO_EXPORT Provenance
{
public:
    struct Input
    {
        /** As given on the command line ("-" for standard input). */
        QString path;
        QString absolutePath;
        qint64 size = -1;
        /** Nanoseconds since the epoch, as the file system has them; 0 when unknown. */
        qint64 modifiedNanoseconds = 0;
        /** Lower-case hex digits; empty without --checksums. */
        QByteArray sha256;
    };

    /** @p fileName's path, size and modification time now ("-": standard input). */
    static Input describe(const QString& fileName);
    /** The whole record for a run of @p chainDocument over @p inputs. */
    static QJsonObject record(const QByteArray& chainDocument, const QVector<Input>& inputs);
    /** The record as compact JSON (one line). */
    static QByteArray json(const QJsonObject& record);
    /**
     * @p object, the text of a JSON object, with the member "provenance": @p record added
     * before its closing brace (on the same line, so JSON Lines stay one line).
     */
    static QByteArray insertInto(const QByteArray& object, const QJsonObject& record);

    /** @p nanoseconds since 1970 as UTC ISO 8601 text, to the nanosecond. */
    static QString timeText(qint64 nanoseconds);
    /** An input as recorded, read back; false for a member that is not one. */
    static bool inputFromJson(const QJsonObject& object, Input* input);
};

#endif
