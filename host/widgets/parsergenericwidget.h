#ifndef TOLMARA_PARSERGENERICWIDGET_H
#define TOLMARA_PARSERGENERICWIDGET_H

#include "tolmarawidgets_export.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

/**
 * An expression editor: a line edit for the expression text and, below it, the
 * message of the last check while the expression does not parse, with the place
 * of the error marked.
 *
 * What the expression is checked against is up to subclasses; this class only shows
 * the outcome.
 */
class TOLMARAWIDGETS_EXPORT ParserGenericWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ParserGenericWidget(QWidget* parent = nullptr);
    ~ParserGenericWidget() override;

    QLineEdit* lineEdit() const { return m_edit; }
    /** The label that shows the error message; hidden while the expression is valid. */
    QLabel* messageLabel() const { return m_message; }

    /** False while the last check found an error. */
    bool isValid() const { return m_errorMessage.isEmpty(); }
    /** The last check's error message, empty while the expression is valid. */
    QString errorMessage() const { return m_errorMessage; }
    /**
     * The 0-based character index in the editor's text at which the error was found,
     * or -1 when the expression is valid or the error has no position.
     */
    int errorPosition() const { return m_errorPosition; }

protected:
    /**
     * Shows @p message and marks the character at @p position of the editor's text
     * (a position at or past the end marks the end; a negative one marks nothing).
     */
    void showError(const QString& message, int position);
    /** Removes the error message and the mark. */
    void clearError();

    QLineEdit* m_edit;

private:
    QLabel* m_message;
    QString m_errorMessage;
    int m_errorPosition = -1;
};

#endif
