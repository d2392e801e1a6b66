#include "parserwidget.h"

#include "parsercopy.h"
#include "parsertext.h"
#include "singleresultcheck.h"

#include <QLineEdit>

#include <muParser.h>

#include <exception>
#include <vector>

ParserWidget::ParserWidget(mu::Parser* parser, QWidget* parent)
    : ParserGenericWidget(parent), m_parser(parser)
{
    if (!m_parser) {
        m_edit->setReadOnly(true);
        return;
    }
    try {
        m_edit->setText(ParserText::typed(m_parser->GetExpr()));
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

template <typename Step> bool ParserWidget::guarded(const QString& failure, Step step)
{
    try {
        step();
        return true;
    } catch (const mu::ParserError& error) {
        const ParserText::Error shown = ParserText::error(error);
        showError(shown.described(), shown.position);
    } catch (const std::exception& error) {
        showError(QString::fromLocal8Bit(error.what()), -1);
    } catch (...) {
        showError(failure, -1);
    }
    return false;
}

void ParserWidget::expressionEdited(const QString& text)
{
    if (!m_parser)
        return;
    // When setting fails the parser keeps its earlier expression; say so rather than pretend.
    if (guarded(QStringLiteral("The expression could not be set."),
                [&] { m_parser->SetExpr(text.toStdString()); }))
        check();
}

void ParserWidget::check()
{
    if (!m_parser)
        return;
    const bool valid = guarded(QStringLiteral("The expression could not be checked."), [this] {
        mu::Parser probe;
        ParserCopy::assign(probe, *m_parser);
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
    });
    if (valid)
        clearError();
}
