#ifndef TOLMARA_PARSERWIDGET_H
#define TOLMARA_PARSERWIDGET_H

#include "parsergenericwidget.h"
#include "tolmarawidgets_export.h"

#include <map>
#include <string>

namespace mu {
class Parser;
}

/**
 * An editor over a muParser parser: shows the parser's expression (without the blank
 * the parser appends to every expression) and writes each edit into the parser at
 * once.
 *
 * After every edit, and when it is made, the editor checks whether the expression
 * parses and shows the library's message with the place of the error marked. It checks
 * on a copy of the parser whose variables (always x, y and z, and any others the
 * parser has) are bound to doubles of the editor's own: the parser itself is never
 * evaluated and its bindings never change, and an expression in x, y and z checks out
 * before anything was ever bound to the parser.
 *
 * The parser must outlive the editor, or detachParser() must be called before it goes.
 * Nothing the editor does throws.
 */
class TOLMARAWIDGETS_EXPORT ParserWidget : public ParserGenericWidget
{
    Q_OBJECT
public:
    /** Edits @p parser, which may be null: the editor is then read-only and empty. */
    explicit ParserWidget(mu::Parser* parser, QWidget* parent = nullptr);
    ~ParserWidget() override;

    /** The edited parser, or null once detached. */
    mu::Parser* parser() const { return m_parser; }

public Q_SLOTS:
    /**
     * Forgets the parser, for when it is about to be destroyed: the editor keeps its
     * text, becomes read-only and touches the parser no more.
     */
    void detachParser();
    /** Checks the parser's current expression again and shows the outcome. */
    void check();

private Q_SLOTS:
    void expressionEdited(const QString& text);

private:
    // Runs step(); on any failure shows its message (or @p failure) and returns false,
    // so nothing is thrown out of a slot.
    template <typename Step> bool guarded(const QString& failure, Step step);

    mu::Parser* m_parser;
    // The copy's variables point here; std::map keeps each double at one address.
    std::map<std::string, double> m_scratch;
};

#endif
