#ifndef TOLMARA_BATCHOUTPUT_H
#define TOLMARA_BATCHOUTPUT_H

#include "variableformatter.h"
#include "variablemap.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class DataGrid;

/**
 * The output of a run over several grid files, each file's variables named by the
 * file as given:
 *
 * - text: per file a line "# file: NAME", then the file's blocks; files separated by
 *   a blank line;
 * - csv: the header "file,name,kind,index,axis,value,axis_name", then the lines of every file;
 * - json: a list of one object per file, {"file": NAME, "variables": [...]};
 * - JSON Lines: one such object per line.
 *
 * The variables are written as VariableFormatter writes them for one file. The output
 * comes in pieces, one per file and a last one, so that it can be written as each file
 * is done: the pieces joined are the whole output.
 */
class BatchOutput
{
public:
    BatchOutput(VariableFormatter::Format format, bool jsonLines);

    /**
     * The piece of output for the variables of one more grid file; JSON holds @p
     * provenance (when not empty) as the member "provenance" of the file's object.
     */
    QByteArray add(const QString& file, const VariableMap& variables, const DataGrid& grid,
                   const QJsonObject& provenance = QJsonObject());
    /** The last piece of output (after the last add()). */
    QByteArray finish() const;

private:
    VariableFormatter::Format m_format;
    bool m_jsonLines;
    int m_files = 0;
};

#endif
