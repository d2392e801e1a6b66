#ifndef TOLMARA_CHAINDOCUMENT_H
#define TOLMARA_CHAINDOCUMENT_H

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QStringList>

/**
 * A filter chain's document as the viewer edits it: the filters' elements in chain
 * order, which can be removed, moved, copied and renamed, and the document written
 * back for the chain to read. Every edit of the chain's structure goes through the
 * document, so each one is a pair of documents that undo and redo can restore.
 *
 * A filter's variable is the "name" attribute of its element; an element without one
 * defines no variable the viewer knows of.
 */
class ChainDocument
{
public:
    /** Reads @p xml, a document the chain wrote (FilterChain::toXml()). */
    explicit ChainDocument(const QByteArray& xml);

    int count() const;
    /** The variable the filter at @p index defines, or an empty text. */
    QString variableName(int index) const;
    /** The variables of all filters, in chain order (empty texts included). */
    QStringList variableNames() const;

    void remove(int index);
    /** Moves the filter at @p from to the place @p to. */
    void move(int from, int to);
    /** Puts a copy of the filter at @p index right after it, named by unusedName(). */
    void duplicate(int index);
    /** Gives the filter at @p index the variable @p name, where it has a name. */
    void rename(int index, const QString& name);
    /**
     * A variable name like @p name that no filter of the chain uses: @p name itself if
     * free, else its stem (without trailing digits) with the next free number.
     */
    QString unusedName(const QString& name) const;

    QByteArray toXml() const;

private:
    QDomElement element(int index) const;

    QDomDocument m_document;
};

#endif
