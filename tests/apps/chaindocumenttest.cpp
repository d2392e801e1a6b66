// The chain's document as the viewer edits it: names not yet used, moves at both ends.

#include "chaindocument.h"

#include <gtest/gtest.h>

namespace {

ChainDocument chainOf(const QStringList& names)
{
    QByteArray xml = "<filters>";
    for (const QString& name : names)
        xml += "<rangevariable name=\"" + name.toUtf8() + "\"/>";
    return ChainDocument(xml + "</filters>");
}

TEST(ChainDocumentTest, unusedNames)
{
    const struct
    {
        QStringList used;
        const char* wanted;
        const char* given;
    } cases[] = {
        {{}, "parameter0", "parameter0"},
        {{"parameter0"}, "parameter0", "parameter1"},
        {{"parameter0", "parameter1"}, "parameter0", "parameter2"},
        {{"band"}, "band", "band2"},
        {{"band", "band2"}, "band", "band3"},
        {{"x9", "x10"}, "x9", "x11"},
        {{""}, "", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(chainOf(c.used).unusedName(QString::fromLatin1(c.wanted)).toStdString(), c.given);
    }
}

TEST(ChainDocumentTest, movesRemovesAndCopies)
{
    ChainDocument document = chainOf({"a", "b", "c"});
    document.move(0, 2);
    EXPECT_EQ(document.variableNames(), QStringList({"b", "c", "a"}));
    document.move(2, 0);
    EXPECT_EQ(document.variableNames(), QStringList({"a", "b", "c"}));
    document.move(1, 3); // out of the chain: nothing happens
    document.remove(-1);
    EXPECT_EQ(document.variableNames(), QStringList({"a", "b", "c"}));
    document.duplicate(0);
    EXPECT_EQ(document.variableNames(), QStringList({"a", "a2", "b", "c"}));
    document.remove(3);
    document.rename(0, QStringLiteral("z"));
    EXPECT_EQ(ChainDocument(document.toXml()).variableNames(), QStringList({"z", "a2", "b"}));
}

} // namespace
