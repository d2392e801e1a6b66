#include "parserwidget.h"

#include <QLineEdit>

#include <muParser.h>

namespace {
// The parser keeps its expression with one blank appended; the editor shows it
// without that blank.
QString shownExpression(const mu::Parser& parser)
{
    std::string text = parser.GetExpr();
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    return QString::fromStdString(text);
}
} // namespace

ParserWidget::ParserWidget(mu::Parser* parser, QWidget* parent)
    : ParserGenericWidget(parent), m_parser(parser)
{
    m_edit->setText(shownExpression(*m_parser));
    connect(m_edit, &QLineEdit::textEdited, this, &ParserWidget::expressionEdited);
}

ParserWidget::~ParserWidget() = default;

void ParserWidget::expressionEdited(const QString& text)
{
    try {
        m_parser->SetExpr(text.toStdString());
    } catch (const mu::ParserError&) {
        // The expression stays as it was; the filter reports the error when applied.
    }
}
