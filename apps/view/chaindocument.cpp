#include "chaindocument.h"

#include <QDomNode>
#include <QDomNodeList>

namespace {

// The document's convention for the variable a filter defines: the "name" of its
// element. Which variable a filter defines it says itself (FilterDescription); this
// only finds the names to keep apart when the document is edited.
QString nameAttribute()
{
    return QStringLiteral("name");
}

} // namespace

ChainDocument::ChainDocument(const QByteArray& xml)
{
    m_document.setContent(xml);
}

int ChainDocument::count() const
{
    int n = 0;
    for (QDomElement e = m_document.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        ++n;
    return n;
}

QDomElement ChainDocument::element(int index) const
{
    QDomElement e = m_document.documentElement().firstChildElement();
    for (int i = 0; i < index && !e.isNull(); ++i)
        e = e.nextSiblingElement();
    return index < 0 ? QDomElement() : e;
}

QString ChainDocument::variableName(int index) const
{
    return element(index).attribute(nameAttribute());
}

QStringList ChainDocument::variableNames() const
{
    QStringList names;
    for (QDomElement e = m_document.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        names << e.attribute(nameAttribute());
    return names;
}

void ChainDocument::remove(int index)
{
    QDomElement e = element(index);
    if (!e.isNull())
        m_document.documentElement().removeChild(e);
}

void ChainDocument::move(int from, int to)
{
    const int n = count();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    QDomElement root = m_document.documentElement();
    QDomElement moved = root.removeChild(element(from)).toElement();
    if (to == n - 1)
        root.appendChild(moved);
    else
        root.insertBefore(moved, element(to));
}

void ChainDocument::duplicate(int index)
{
    QDomElement original = element(index);
    if (original.isNull())
        return;
    QDomElement copy = original.cloneNode(true).toElement();
    if (copy.hasAttribute(nameAttribute()))
        copy.setAttribute(nameAttribute(), unusedName(original.attribute(nameAttribute())));
    m_document.documentElement().insertAfter(copy, original);
}

void ChainDocument::rename(int index, const QString& name)
{
    QDomElement e = element(index);
    if (e.hasAttribute(nameAttribute()))
        e.setAttribute(nameAttribute(), name);
}

QString ChainDocument::unusedName(const QString& name) const
{
    const QStringList used = variableNames();
    if (!used.contains(name))
        return name;
    int digits = 0;
    while (digits < name.size() && name.at(name.size() - 1 - digits).isDigit())
        ++digits;
    const QString stem = name.left(name.size() - digits);
    // "parameter0" goes on with "parameter1"; "band" with "band2".
    bool ok = false;
    long long number = digits > 0 ? name.right(digits).toLongLong(&ok) + 1 : 2;
    if (digits > 0 && !ok)
        number = 1;
    for (;; ++number) {
        const QString candidate = stem + QString::number(number);
        if (!used.contains(candidate))
            return candidate;
    }
}

QByteArray ChainDocument::toXml() const
{
    return m_document.toByteArray(4);
}
