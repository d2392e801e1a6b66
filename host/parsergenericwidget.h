#ifndef TOLMARA_PARSERGENERICWIDGET_H
#define TOLMARA_PARSERGENERICWIDGET_H

#include "tolmarahost_export.h"

#include <QWidget>

class QLineEdit;

/** An expression editor: a line edit for the expression text. */
class TOLMARAHOST_EXPORT ParserGenericWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ParserGenericWidget(QWidget* parent = nullptr);
    ~ParserGenericWidget() override;

    QLineEdit* lineEdit() const { return m_edit; }

protected:
    QLineEdit* m_edit;
};

#endif
