#include "chainedit.h"

#include <utility>

ChainEdit::ChainEdit(Restore restore, const QString& text, State before, State after, bool done,
                     int field)
    : QUndoCommand(text), m_restore(std::move(restore)), m_before(std::move(before)),
      m_after(std::move(after)), m_done(done), m_field(field)
{
}

void ChainEdit::undo()
{
    m_restore(m_before);
}

void ChainEdit::redo()
{
    if (m_done) {
        m_done = false;
        return;
    }
    m_restore(m_after);
}

int ChainEdit::id() const
{
    return m_field < 0 ? -1 : 1;
}

bool ChainEdit::mergeWith(const QUndoCommand* other)
{
    const auto* next = static_cast<const ChainEdit*>(other);
    if (next->m_field != m_field || next->m_before.selected != m_after.selected ||
        next->m_before.document != m_after.document)
        return false;
    m_after = next->m_after;
    return true;
}
