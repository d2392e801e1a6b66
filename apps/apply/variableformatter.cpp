#include "variableformatter.h"

#include "csvfield.h"
#include "datagrid.h"
#include "numbertext.h"
#include "variable.h"

#include <QVector>

#include <cmath>

namespace {

QByteArray escapedName(const QString& name)
{
    QByteArray out;
    for (const char c : name.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7f)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

// The axis a row or column belongs to: y for a row, x for a column, none for a single value.
QVector<double> axisOf(const Variable& variable, const DataGrid& grid)
{
    switch (variable.kind()) {
    case Variable::Row:
        return grid.yValues();
    case Variable::Col:
        return grid.xValues();
    case Variable::Single:
        break;
    }
    return {};
}

QByteArray text(const VariableMap& variables, const DataGrid& grid)
{
    QByteArray out;
    bool first = true;
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
        const Variable& variable = it.value();
        const QVector<double>& values = variable.values();
        const QByteArray name = escapedName(it.key());
        if (!first)
            out += '\n';
        first = false;
        if (variable.kind() == Variable::Single) {
            out += "# " + name + ": single\n" + VariableFormatter::number(values.value(0)) + '\n';
            continue;
        }
        const bool row = variable.kind() == Variable::Row;
        const QVector<double> axis = axisOf(variable, grid);
        out += "# " + name + (row ? ": row (a function of y), " : ": col (a function of x), ") +
               QByteArray::number(values.size()) + (values.size() == 1 ? " value" : " values");
        if (values.size() != axis.size())
            out += "; the grid has " + QByteArray::number(axis.size()) + (row ? " y" : " x") +
                   (axis.size() == 1 ? " value" : " values");
        const QString axisName = row ? grid.yName() : grid.xName();
        out += "\n# " + (axisName.isEmpty() ? QByteArray(row ? "y" : "x") : escapedName(axisName)) +
               '\t' + name + '\n';
        for (int i = 0; i < values.size(); ++i) {
            out += (i < axis.size() ? VariableFormatter::number(axis[i]) : QByteArray("-")) + '\t' +
                   VariableFormatter::number(values[i]) + '\n';
        }
    }
    return out;
}

QByteArray csv(const VariableMap& variables, const DataGrid& grid)
{
    QByteArray out("name,kind,index,axis,value,axis_name\n");
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
        const Variable& variable = it.value();
        const QByteArray prefix =
            CsvField::of(it.key().toUtf8()) + ',' + Variable::kindName(variable.kind()) + ',';
        const QVector<double> axis = axisOf(variable, grid);
        const QVector<double>& values = variable.values();
        // The name of the axis the values belong to, as the grid file gave it.
        QString axisName;
        if (variable.kind() == Variable::Row)
            axisName = grid.yName();
        else if (variable.kind() == Variable::Col)
            axisName = grid.xName();
        const QByteArray suffix = ',' + CsvField::of(axisName.toUtf8()) + '\n';
        for (int i = 0; i < values.size(); ++i) {
            out += prefix + QByteArray::number(i) + ',' +
                   (i < axis.size() ? VariableFormatter::number(axis[i]) : QByteArray()) + ',' +
                   VariableFormatter::number(values[i]) + suffix;
        }
    }
    return out;
}

QByteArray json(const VariableMap& variables, const DataGrid& grid)
{
    QByteArray out("{\"variables\": [");
    bool first = true;
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "  {\"name\": " + VariableFormatter::jsonString(it.key()) + ", \"kind\": \"" +
               Variable::kindName(it.value().kind()) + "\", \"values\": [";
        const QVector<double>& values = it.value().values();
        for (int i = 0; i < values.size(); ++i) {
            if (i > 0)
                out += ", ";
            out += VariableFormatter::jsonNumber(values[i]);
        }
        out += ']';
        if (it.value().kind() != Variable::Single) {
            // The axis value of each entry, as far as the grid's axis goes.
            out += ", \"axis\": [";
            const QVector<double> axis = axisOf(it.value(), grid);
            for (int i = 0; i < values.size() && i < axis.size(); ++i) {
                if (i > 0)
                    out += ", ";
                out += VariableFormatter::jsonNumber(axis[i]);
            }
            out += ']';
        }
        out += '}';
    }
    out += first ? "]" : "\n]";
    if (!grid.xName().isEmpty())
        out += ", \"x_name\": " + VariableFormatter::jsonString(grid.xName());
    if (!grid.yName().isEmpty())
        out += ", \"y_name\": " + VariableFormatter::jsonString(grid.yName());
    out += "}\n";
    return out;
}

} // namespace

QByteArray VariableFormatter::number(double value)
{
    return NumberText::shortest(value);
}

QByteArray VariableFormatter::jsonNumber(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("\"NaN\"");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("\"Infinity\"") : QByteArrayLiteral("\"-Infinity\"");
    return number(value);
}

QByteArray VariableFormatter::jsonString(const QString& text)
{
    QByteArray out("\"");
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7f)
                out += "\\u00" + QByteArray::number(u, 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out + '"';
}

bool VariableFormatter::formatFromName(const QString& name, Format* format)
{
    if (name == QLatin1String("text"))
        *format = Format::Text;
    else if (name == QLatin1String("json"))
        *format = Format::Json;
    else if (name == QLatin1String("csv"))
        *format = Format::Csv;
    else
        return false;
    return true;
}

QByteArray VariableFormatter::format(const VariableMap& variables, const DataGrid& grid,
                                     Format format)
{
    switch (format) {
    case Format::Json:
        return json(variables, grid);
    case Format::Csv:
        return csv(variables, grid);
    case Format::Text:
        break;
    }
    return text(variables, grid);
}
