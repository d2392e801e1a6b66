#include "parsergenericwidget.h"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

namespace {
const QColor errorBackground(255, 228, 225);
const QString markStyle = QStringLiteral("background-color:#c62828;color:#ffffff");

QString escaped(const QString& text)
{
    // Blanks are kept by the pre-wrap style below, where a long expression may still wrap.
    return text.toHtmlEscaped();
}

// The expression once more, in a fixed-width font, with the character at the error
// (or a blank after the end) set off in colour.
QString markedExpression(const QString& text, int position)
{
    const int at = qMin(position, int(text.size()));
    const QString marked = at < text.size() ? escaped(text.mid(at, 1)) : QStringLiteral("&nbsp;");
    return QStringLiteral("<tt style=\"white-space:pre-wrap\">") + escaped(text.left(at)) +
           QStringLiteral("<span style=\"") + markStyle + QStringLiteral("\">") + marked +
           QStringLiteral("</span>") + escaped(text.mid(at + 1)) + QStringLiteral("</tt>");
}
} // namespace

ParserGenericWidget::ParserGenericWidget(QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_message(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_edit);
    layout->addWidget(m_message);

    m_message->setTextFormat(Qt::RichText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long message wraps in the editor's width and never widens the form.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_message->hide();
}

ParserGenericWidget::~ParserGenericWidget() = default;

void ParserGenericWidget::showError(const QString& message, int position)
{
    m_errorMessage = message.isEmpty() ? QStringLiteral("The expression is not valid.") : message;
    m_errorPosition = position < 0 ? -1 : qMin(position, int(m_edit->text().size()));

    QString html = QStringLiteral("<span style=\"color:#c62828\">") +
                   m_errorMessage.toHtmlEscaped() + QStringLiteral("</span>");
    if (m_errorPosition >= 0)
        html += QStringLiteral("<br>") + markedExpression(m_edit->text(), m_errorPosition);
    m_message->setText(html);
    m_message->show();

    QPalette palette;
    palette.setColor(QPalette::Base, errorBackground);
    m_edit->setPalette(palette);
    m_edit->setToolTip(m_errorMessage);
}

void ParserGenericWidget::clearError()
{
    m_errorMessage.clear();
    m_errorPosition = -1;
    m_message->clear();
    m_message->hide();
    m_edit->setPalette(QPalette());
    m_edit->setToolTip(QString());
}
