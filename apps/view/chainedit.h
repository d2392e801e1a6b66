#ifndef TOLMARA_CHAINEDIT_H
#define TOLMARA_CHAINEDIT_H

#include <QByteArray>
#include <QUndoCommand>

#include <functional>

/**
 * One undoable edit of the viewer's filter chain, of its structure or of a form: the
 * chain's document before and after, and the filter selected with each. Undo and redo
 * hand the one state or the other to the function that restores the chain.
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
    using Restore = std::function<void(const State&)>;

    /**
     * @p done says that the chain already is in the state @p after, so the first redo
     * (the one QUndoStack::push() makes) changes nothing. @p field is the form field
     * typed into, or -1 for an edit that merges with nothing.
     */
    ChainEdit(Restore restore, const QString& text, State before, State after, bool done,
              int field = -1);

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

private:
    Restore m_restore;
    State m_before;
    State m_after;
    bool m_done;
    int m_field;
};

#endif
