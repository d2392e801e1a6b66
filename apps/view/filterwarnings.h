#ifndef TOLMARA_FILTERWARNINGS_H
#define TOLMARA_FILTERWARNINGS_H

#include "diagnostic.h"

#include <QString>
#include <QVector>

/**
 * The warnings of the chain's last apply as the viewer shows them: per filter, as the
 * tool tip of its entry in the chain list and in full under its form.
 */
class FilterWarnings
{
public:
    void set(const QVector<Diagnostic>& warnings) { m_warnings = warnings; }
    void clear() { m_warnings.clear(); }

    int count() const { return int(m_warnings.size()); }
    const QVector<Diagnostic>& all() const { return m_warnings; }
    /** The warnings of the filter at @p index (from 0). */
    QVector<Diagnostic> of(int index) const;

    /** One line per warning of the filter at @p index, plain text; empty if none. */
    QString toolTip(int index) const;
    /** The warnings of the filter at @p index for a rich-text label; empty if none. */
    QString html(int index) const;

    /** "4 filters, 2 warnings" style counts: "1 warning", "no warnings". */
    static QString counted(int count, const QString& one, const QString& many);

private:
    QVector<Diagnostic> m_warnings;
};

#endif
