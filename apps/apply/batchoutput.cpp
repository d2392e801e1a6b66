#include "batchoutput.h"

#include "csvfield.h"
#include "provenance.h"

namespace {

// A file name on a comment line: line breaks and backslashes escaped as in names.
QByteArray commentText(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('\\', "\\\\");
    out.replace('\n', "\\n");
    out.replace('\r', "\\r");
    return out;
}

} // namespace

BatchOutput::BatchOutput(VariableFormatter::Format format, bool jsonLines)
    : m_format(format), m_jsonLines(jsonLines)
{
}

QByteArray BatchOutput::add(const QString& file, const VariableMap& variables, const DataGrid& grid,
                            const QJsonObject& provenance)
{
    QByteArray one = VariableFormatter::format(variables, grid, m_format);
    if (m_format == VariableFormatter::Format::Json && !provenance.isEmpty())
        one = Provenance::insertInto(one, provenance);
    QByteArray out;
    switch (m_format) {
    case VariableFormatter::Format::Csv: {
        // Every line but the header, with the file in front; the header before the first.
        if (m_files == 0)
            out = "file,name,kind,index,axis,value,axis_name\n";
        const QByteArray prefix = CsvField::of(file.toUtf8()) + ',';
        qsizetype start = one.indexOf('\n') + 1;
        while (start > 0 && start < one.size()) {
            const qsizetype end = one.indexOf('\n', start);
            out += prefix + one.mid(start, end - start + 1);
            start = end + 1;
        }
        break;
    }
    case VariableFormatter::Format::Json: {
        // {"variables": [...]} becomes {"file": NAME, "variables": [...]}.
        QByteArray object =
            "{\"file\": " + VariableFormatter::jsonString(file) + ", " + one.mid(1).trimmed();
        if (m_jsonLines) {
            // Names and strings hold no raw line break (they are escaped).
            object.replace("[\n  ", "[");
            object.replace(",\n  ", ", ");
            object.replace("\n]", "]");
            out += object + '\n';
        } else {
            out += (m_files == 0 ? "[\n" : ",\n") + object;
        }
        break;
    }
    case VariableFormatter::Format::Text:
        if (m_files > 0)
            out += '\n';
        out += "# file: " + commentText(file) + '\n' + one;
        break;
    }
    ++m_files;
    return out;
}

QByteArray BatchOutput::finish() const
{
    switch (m_format) {
    case VariableFormatter::Format::Csv:
        return m_files == 0 ? QByteArray("file,name,kind,index,axis,value,axis_name\n")
                            : QByteArray();
    case VariableFormatter::Format::Json:
        if (!m_jsonLines)
            return m_files == 0 ? QByteArray("[]\n") : QByteArray("\n]\n");
        break;
    case VariableFormatter::Format::Text:
        break;
    }
    return {};
}
