#include "filterwarnings.h"

#include "labeltext.h"

#include <QStringList>

QVector<Diagnostic> FilterWarnings::of(int index) const
{
    QVector<Diagnostic> found;
    for (const Diagnostic& warning : m_warnings) {
        if (warning.filter == index + 1)
            found.append(warning);
    }
    return found;
}

namespace {

// Bounded as every text the window lays out: a warning may quote a name or a value of
// any length.
QString located(const Diagnostic& warning)
{
    const QString text =
        warning.file.isEmpty()
            ? warning.message
            : QStringLiteral("%1:%2: %3").arg(warning.file).arg(warning.line).arg(warning.message);
    return LabelText::of(text, 400);
}

} // namespace

QString FilterWarnings::toolTip(int index) const
{
    QStringList lines;
    for (const Diagnostic& warning : of(index))
        lines << located(warning);
    return lines.join(QLatin1Char('\n'));
}

QString FilterWarnings::html(int index) const
{
    const QVector<Diagnostic> warnings = of(index);
    if (warnings.isEmpty())
        return QString();
    QString html =
        QStringLiteral("<b>%1</b><ul style=\"margin-left:12px;-qt-list-indent:0\">")
            .arg(warnings.size() == 1 ? QStringLiteral("Warning") : QStringLiteral("Warnings"));
    for (const Diagnostic& warning : warnings)
        html += QStringLiteral("<li>") + located(warning).toHtmlEscaped() + QStringLiteral("</li>");
    return html + QStringLiteral("</ul>");
}

QString FilterWarnings::counted(int count, const QString& one, const QString& many)
{
    if (count == 0)
        return QStringLiteral("no ") + many;
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}
