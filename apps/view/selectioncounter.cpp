#include "selectioncounter.h"

#include "datafilter.h"
#include "datagrid.h"
#include "filterrecord.h"
#include "numbertext.h"
#include "parsercopy.h"
#include "parserwidget.h"
#include "rangevariablerecord.h"
#include "singleresultcheck.h"

#include <QFormLayout>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QStringList>

#include <muParser.h>

#include <exception>
#include <new>
#include <vector>

namespace {

const int namedSlices = 5;

QString number(double value)
{
    return QString::fromLatin1(NumberText::shortest(value));
}

} // namespace

SelectionCounter::SelectionCounter(ParserWidget* editor, DataFilter* filter, const DataGrid* grid)
    : QLabel(editor), m_editor(editor), m_filter(filter), m_grid(grid)
{
    setObjectName(QStringLiteral("selectionCount"));
    setWordWrap(true);
    setStyleSheet(QStringLiteral("QLabel { color: #4a5866; }"));
    if (editor->layout())
        editor->layout()->addWidget(this);
    m_timer.setSingleShot(true);
    m_timer.setInterval(pause);
    connect(&m_timer, &QTimer::timeout, this, &SelectionCounter::countNow);
    connect(editor->lineEdit(), &QLineEdit::textChanged, this, &SelectionCounter::scheduleCount);
    countNow();
}

SelectionCounter::~SelectionCounter() = default;

SelectionCounter* SelectionCounter::attach(QWidget* form, DataFilter* filter, const DataGrid* grid)
{
    auto* layout = form ? qobject_cast<QFormLayout*>(form->layout()) : nullptr;
    if (!layout)
        return nullptr;
    for (ParserWidget* editor : form->findChildren<ParserWidget*>()) {
        auto* label = qobject_cast<QLabel*>(layout->labelForField(editor));
        if (label && label->text() == QLatin1String("Range definition"))
            return new SelectionCounter(editor, filter, grid);
    }
    return nullptr;
}

void SelectionCounter::scheduleCount()
{
    m_timer.start();
}

void SelectionCounter::countNow()
{
    m_timer.stop();
    const qint64 points = qint64(m_grid->xCount()) * m_grid->yCount();
    if (!m_editor || !m_editor->parser() || !m_editor->isValid() || points == 0) {
        setText(QString());
        hide();
        return;
    }
    // As a function of y the slices are the y values, as a function of x the x values.
    const QString type = FilterRecord::of(*m_filter).value(RangeVariableRecord::typeAttribute());
    const bool overX = type == QLatin1String("0");
    const bool overY = type == QLatin1String("1");

    const int nx = m_grid->xCount();
    const int ny = m_grid->yCount();
    const QVector<double> xs = m_grid->xValues();
    const QVector<double> ys = m_grid->yValues();
    const double* zs = m_grid->zData();
    std::vector<qint64> perSlice(overY ? nx : ny, 0);
    qint64 selected = 0;
    try {
        mu::Parser copy;
        ParserCopy::assign(copy, *m_editor->parser());
        copy.SetVarFactory(nullptr, nullptr);
        double x = 0;
        double y = 0;
        double z = 0;
        copy.DefineVar("x", &x);
        copy.DefineVar("y", &y);
        copy.DefineVar("z", &z);
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                // An assignment in the range may change them: set all three each time.
                x = xs[i];
                y = ys[j];
                z = zs[i + qint64(nx) * j];
                if (copy.Eval() != 0) {
                    ++selected;
                    ++perSlice[overY ? i : j];
                }
            }
        }
        SingleResultCheck::require(copy);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // The editor shows what is wrong with the expression.
        setText(QString());
        hide();
        return;
    }

    QString text = QStringLiteral("selects %1 of %2 points")
                       .arg(QLocale::c().toString(selected), QLocale::c().toString(points));
    if (overX || overY) {
        const QVector<double>& axis = overY ? xs : ys;
        QStringList empty;
        int emptyCount = 0;
        for (int s = 0; s < int(perSlice.size()); ++s) {
            if (perSlice[s] != 0)
                continue;
            if (++emptyCount <= namedSlices)
                empty << number(axis[s]);
        }
        if (emptyCount > namedSlices)
            empty << QStringLiteral("…");
        const QString letter = overY ? QStringLiteral("x") : QStringLiteral("y");
        if (emptyCount > 0 && selected > 0)
            text += QStringLiteral("; none at %1 of %2 %3 values (%4), whose values are 0")
                        .arg(emptyCount)
                        .arg(perSlice.size())
                        .arg(letter, empty.join(QStringLiteral(", ")));
    }
    if (selected == 0)
        text += QStringLiteral(": the variable is 0");
    setText(text);
    show();
}
