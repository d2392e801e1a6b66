#include "variableprinting.h"

#include <QStringList>

#include <cstring>

QString VariablePrinting::describe(const Variable& variable)
{
    QStringList values;
    for (double value : variable.values()) {
        if (value != value) {
            // NaNs differ in their bits; comparisons of variables see them.
            quint64 bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            values << QStringLiteral("nan(0x%1)").arg(bits, 16, 16, QLatin1Char('0'));
        } else {
            values << QString::number(value, 'g', 17);
        }
    }
    return QStringLiteral("%1 {%2}").arg(QString::fromLatin1(Variable::kindName(variable.kind())),
                                         values.join(QStringLiteral(", ")));
}

QString VariablePrinting::describe(const VariableMap& variables)
{
    QStringList entries;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        entries << QStringLiteral("%1 = %2").arg(it.key(), describe(it.value()));
    return entries.join(QStringLiteral("; "));
}

void PrintTo(const Variable& variable, std::ostream* out)
{
    *out << VariablePrinting::describe(variable).toStdString();
}
