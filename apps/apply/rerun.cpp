#include "rerun.h"

#include "applyoptions.h"
#include "applyrunner.h"
#include "boundedfile.h"
#include "filename.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QTextStream>

namespace {

// A member "provenance", or an object that is a record itself.
void collect(const QJsonValue& value, QVector<QJsonObject>* records)
{
    if (value.isArray()) {
        for (const QJsonValue& entry : value.toArray())
            collect(entry, records);
        return;
    }
    const QJsonObject object = value.toObject();
    if (object.value(QStringLiteral("provenance")).isObject())
        records->append(object.value(QStringLiteral("provenance")).toObject());
    else if (object.value(QStringLiteral("chain")).isObject() &&
             object.value(QStringLiteral("inputs")).isArray())
        records->append(object);
}

QString sizeAndTime(const Provenance::Input& input)
{
    return QStringLiteral("%1 bytes, modified %2")
        .arg(input.size)
        .arg(Provenance::timeText(input.modifiedNanoseconds));
}

} // namespace

Rerun::Rerun(const ApplyOptions& options, QTextStream& errors)
    : m_options(options), m_errors(errors)
{
}

void Rerun::report(const QString& message)
{
    m_errors << "tolmara-apply: " << message << Qt::endl;
}

QVector<QJsonObject> Rerun::records(const QByteArray& text)
{
    QVector<QJsonObject> found;
    QJsonParseError error;
    const QJsonDocument whole = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError) {
        collect(whole.isArray() ? QJsonValue(whole.array()) : QJsonValue(whole.object()), &found);
        return found;
    }
    // JSON Lines: one object a line.
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument one = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError)
            return {};
        collect(QJsonValue(one.object()), &found);
    }
    return found;
}

int Rerun::run(const BatchRunner::Writer& write, QByteArray* output, int writeFailed)
{
    const QString shown = FileName::shown(m_options.rerunFile);
    const BoundedFile::Result file = BoundedFile::read(m_options.rerunFile, qint64(1) << 30);
    if (file.unreadable || file.tooLarge) {
        report(file.message);
        return ApplyRunner::NoInput;
    }
    const QVector<QJsonObject> found = records(file.data);
    if (found.isEmpty()) {
        report(QStringLiteral("%1: no provenance record in it (give JSON output of "
                              "tolmara-apply or a --provenance file)")
                   .arg(shown));
        return ApplyRunner::DataError;
    }
    const QJsonObject& first = found.first();
    const QByteArray document = first.value(QStringLiteral("chain"))
                                    .toObject()
                                    .value(QStringLiteral("document"))
                                    .toString()
                                    .toUtf8();
    QVector<Provenance::Input> recorded;
    for (const QJsonObject& record : found) {
        for (const QJsonValue& value : record.value(QStringLiteral("inputs")).toArray()) {
            Provenance::Input input;
            if (!Provenance::inputFromJson(value.toObject(), &input) ||
                input.absolutePath.isEmpty()) {
                report(QStringLiteral("%1: an input of the record has no absolute path (standard "
                                      "input cannot be read again)")
                           .arg(shown));
                return ApplyRunner::DataError;
            }
            bool seen = false;
            for (const Provenance::Input& other : recorded)
                seen = seen || other.absolutePath == input.absolutePath;
            if (!seen)
                recorded.append(input);
        }
    }
    if (document.isEmpty() || recorded.isEmpty()) {
        report(QStringLiteral("%1: the record holds no chain document or no input").arg(shown));
        return ApplyRunner::DataError;
    }

    // The recorded command line says how the files were read.
    QStringList arguments;
    for (const QJsonValue& value : first.value(QStringLiteral("arguments")).toArray())
        arguments.append(FileName::fromBytes(value.toString().toUtf8()));
    if (arguments.isEmpty())
        arguments.append(QStringLiteral("tolmara-apply"));
    ApplyOptions options(m_options.pluginFolder);
    if (arguments.size() > 1 && options.parse(arguments) != ApplyOptions::Outcome::Run) {
        report(QStringLiteral("%1: the recorded command line does not read: %2")
                   .arg(shown, options.errorText()));
        return ApplyRunner::DataError;
    }
    QTemporaryFile chainFile(QDir::temp().filePath(QStringLiteral("tolmara-rerun-XXXXXX.xml")));
    if (!chainFile.open() || chainFile.write(document) != document.size() || !chainFile.flush()) {
        report(QStringLiteral("cannot keep the recorded chain in a temporary file: %1")
                   .arg(chainFile.errorString()));
        return ApplyRunner::CannotCreate;
    }
    // The record holds the document's own text when the chain was that document alone:
    // messages then name it, with its lines; a chain of filter options had neither.
    options.filtersDocumentName = options.filters.isEmpty() && !options.filtersDocument.isEmpty()
                                      ? FileName::shown(options.filtersDocument)
                                      : QString();
    options.filters.clear();
    options.filtersDocument = chainFile.fileName();
    options.gridFiles.clear();
    bool anyChecksum = false;
    for (const Provenance::Input& input : recorded) {
        options.gridFiles.append(FileName::fromBytes(input.absolutePath.toUtf8()));
        anyChecksum = anyChecksum || !input.sha256.isEmpty();
    }
    options.gridFile = options.gridFiles.first();
    options.pluginFolder = m_options.pluginFolder;
    options.format = m_options.format;
    options.jsonLines = m_options.jsonLines;
    options.batch = m_options.batch;
    options.saveFile = m_options.saveFile;
    options.gridOutputFile = m_options.gridOutputFile;
    options.provenanceFile = m_options.provenanceFile;
    options.strict = m_options.strict;
    options.quiet = m_options.quiet;
    options.time = m_options.time;
    options.keepGoing = m_options.keepGoing;
    options.checksums = m_options.checksums || anyChecksum;
    options.rerunFile.clear();
    if (!options.gridOutputFile.isEmpty() && options.batchOutput()) {
        report(QStringLiteral("--write-grid writes the grid of one file; the record names %1")
                   .arg(options.gridFiles.size()));
        return ApplyRunner::UsageError;
    }

    QVector<Provenance::Input> read;
    int status = ApplyRunner::Success;
    if (options.batchOutput()) {
        BatchRunner runner(options, m_errors);
        status = runner.run(write, writeFailed);
        read = runner.inputs();
    } else {
        ApplyRunner runner(options, m_errors);
        status = runner.run(output);
        read = runner.inputs();
    }

    bool changed = false;
    for (const Provenance::Input& was : recorded) {
        const Provenance::Input* now = nullptr;
        for (const Provenance::Input& input : read) {
            if (input.absolutePath == was.absolutePath)
                now = &input;
        }
        const QString& name = was.absolutePath;
        if (!now) {
            report(QStringLiteral("rerun: %1: not read").arg(name));
        } else if (!was.sha256.isEmpty()) {
            if (now->sha256 == was.sha256)
                report(QStringLiteral("rerun: %1: the checksum matches").arg(name));
            else {
                changed = true;
                report(QStringLiteral("rerun: %1: CHANGED: its SHA-256 is %2, the record has %3")
                           .arg(name, QString::fromLatin1(now->sha256),
                                QString::fromLatin1(was.sha256)));
            }
        } else if (now->size == was.size && now->modifiedNanoseconds == was.modifiedNanoseconds) {
            report(
                QStringLiteral("rerun: %1: size and time match (no checksum recorded)").arg(name));
        } else {
            changed = true;
            report(QStringLiteral("rerun: %1: CHANGED: %2 now, the record has %3")
                       .arg(name, sizeAndTime(*now), sizeAndTime(was)));
        }
    }
    // A failure keeps its own status; a run that succeeded on changed inputs says so.
    return status == ApplyRunner::Success && changed ? ApplyRunner::InputChanged : status;
}
