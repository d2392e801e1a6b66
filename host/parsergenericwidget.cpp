#include "parsergenericwidget.h"

#include <QLineEdit>
#include <QVBoxLayout>

ParserGenericWidget::ParserGenericWidget(QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
}

ParserGenericWidget::~ParserGenericWidget() = default;
