#include "parserwidget.h"

#include <QLineEdit>

#include "singleresultcheck.h"

#include <muParser.h>

#include <exception>
#include <vector>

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

// The library counts positions in bytes of the UTF-8 text it was given; the editor
// counts characters.
int characterPosition(const QString& text, int bytePosition)
{
    if (bytePosition < 0)
        return -1;
    const QByteArray bytes = text.toUtf8();
    return int(QString::fromUtf8(bytes.left(bytePosition)).size());
}
} // namespace

ParserWidget::ParserWidget(mu::Parser* parser, QWidget* parent)
    : ParserGenericWidget(parent), m_parser(parser)
{
    if (!m_parser) {
        m_edit->setReadOnly(true);
        return;
    }
    try {
        m_edit->setText(shownExpression(*m_parser));
    } catch (...) {
        // Reading the expression does not fail; the editor then simply starts empty.
    }
    check();
    // Connected after the text is set: opening the editor does not rewrite the parser.
    connect(m_edit, &QLineEdit::textChanged, this, &ParserWidget::expressionEdited);
}

ParserWidget::~ParserWidget() = default;

void ParserWidget::detachParser()
{
    m_parser = nullptr;
    m_edit->setReadOnly(true);
}

void ParserWidget::expressionEdited(const QString& text)
{
    if (!m_parser)
        return;
    try {
        m_parser->SetExpr(text.toStdString());
    } catch (const mu::ParserError& error) {
        // The parser keeps its earlier expression; say so rather than pretend.
        showError(QString::fromStdString(error.GetMsg()), characterPosition(text, error.GetPos()));
        return;
    } catch (const std::exception& error) {
        showError(QString::fromLocal8Bit(error.what()), -1);
        return;
    } catch (...) {
        showError(QStringLiteral("The expression could not be set."), -1);
        return;
    }
    check();
}

void ParserWidget::check()
{
    if (!m_parser)
        return;
    const QString text = m_edit->text();
    try {
        mu::Parser probe(*m_parser);
        // Variables made on the fly would be made through the parser's own factory.
        probe.SetVarFactory(nullptr, nullptr);
        std::vector<std::string> names{"x", "y", "z"};
        for (const auto& variable : probe.GetVar())
            names.push_back(variable.first);
        for (const std::string& name : names) {
            double& value = m_scratch[name];
            value = 0;
            probe.DefineVar(name, &value);
        }
        probe.Eval();
        SingleResultCheck::require(probe);
    } catch (const mu::ParserError& error) {
        showError(QString::fromStdString(error.GetMsg()), characterPosition(text, error.GetPos()));
        return;
    } catch (const std::exception& error) {
        showError(QString::fromLocal8Bit(error.what()), -1);
        return;
    } catch (...) {
        showError(QStringLiteral("The expression could not be checked."), -1);
        return;
    }
    clearError();
}
