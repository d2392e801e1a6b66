#ifndef TOLMARA_CHAINEDIT_H
#define TOLMARA_CHAINEDIT_H

#include <QByteArray>
#include <QUndoCommand>

class ViewerWindow;

/**
 * One undoable edit of the viewer's filter chain, of its structure or of a form: the
 * chain's document before and after, and the filter selected with each. Undo and redo
 * give the window the one document or the other.
 *
 * Edits typed into one field of one form, one after the other, merge into one step.
 */
class ChainEdit : public QUndoCommand
{
public:
    struct State
    {
        QByteArray document;
        int selected = -1;
    };

    /**
     * @p done says that the window already shows @p after, so the first redo (the one
     * QUndoStack::push() makes) changes nothing. @p field is the form field typed into,
     * or -1 for an edit that merges with nothing.
     */
    ChainEdit(ViewerWindow* window, const QString& text, State before, State after, bool done,
              int field = -1);

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

private:
    ViewerWindow* m_window;
    State m_before;
    State m_after;
    bool m_done;
    int m_field;
};

#endif
