#ifndef TOLMARA_PARSERWIDGET_H
#define TOLMARA_PARSERWIDGET_H

#include "parsergenericwidget.h"
#include "tolmarahost_export.h"

namespace mu {
class Parser;
}

/**
 * An editor over a muParser parser: shows the parser's expression and writes each
 * edit into the parser at once. The parser must outlive the editor.
 */
class TOLMARAHOST_EXPORT ParserWidget : public ParserGenericWidget
{
    Q_OBJECT
public:
    explicit ParserWidget(mu::Parser* parser, QWidget* parent = nullptr);
    ~ParserWidget() override;

    mu::Parser* parser() const { return m_parser; }

private Q_SLOTS:
    void expressionEdited(const QString& text);

private:
    mu::Parser* m_parser;
};

#endif
