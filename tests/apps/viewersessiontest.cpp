// The viewer's model without a window: edits with undo and redo, applying, the grid
// each filter sees, and the files it reads and writes. The program runs under a
// QCoreApplication: a widget made on the way would abort it.

#include "viewersession.h"

#include "chaindocument.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablerecord.h"
#include "testfilters.h"
#include "transformfilterfactory.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray threeFilters =
    "<filters><rangevariable name=\"a\" range=\"1 \" expression=\"z \" type=\"0\"/>"
    "<transform formula=\"z * 2 \" range=\"1 \"/>"
    "<rangevariable name=\"b\" range=\"z &gt; 4 \" expression=\"z \" type=\"0\"/>"
    "</filters>";

class ViewerSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        session.addFactory(&factory);
        session.addFactory(&transformFactory);
    }

    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // A 2 x 2 grid (z 1 2 3 4) and the chain above, read from files.
    void openThreeFilters()
    {
        ASSERT_TRUE(
            session.openGrid(writeFile(QStringLiteral("grid.txt"), "xy 1 2\n10 1 2\n20 3 4\n"))
                .ok());
        const ViewerSession::FileResult opened =
            session.openChain(writeFile(QStringLiteral("chain.xml"), threeFilters));
        ASSERT_TRUE(opened.ok()) << opened.error.toStdString();
    }

    RangeVariableFilter* defineAt(int index)
    {
        return dynamic_cast<RangeVariableFilter*>(session.chain().at(index));
    }

    QStringList names() const { return ChainDocument(session.document()).variableNames(); }

    QTemporaryDir dir;
    RangeVariableFilterFactory factory;
    TransformFilterFactory transformFactory;
    ViewerSession session;
};

TEST_F(ViewerSessionTest, structuralEditsUndoAndRedoWithTheirSelection)
{
    QSignalSpy restored(&session, &ViewerSession::chainRestored);
    session.addFilter(&factory);
    session.addFilter(&factory);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("parameter0"), QStringLiteral("parameter1")}));
    session.select(0);
    session.duplicateFilter(0);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("parameter0"), QStringLiteral("parameter2"),
                                    QStringLiteral("parameter1")}));
    EXPECT_EQ(session.selected(), 1) << "the copy is selected";
    session.moveFilter(1, 2);
    session.removeFilter(0);
    const QStringList last{QStringLiteral("parameter1"), QStringLiteral("parameter2")};
    EXPECT_EQ(names(), last);
    EXPECT_EQ(session.chain().count(), 2);
    // Out-of-range edits are no edits.
    session.removeFilter(5);
    session.moveFilter(0, 2);
    session.duplicateFilter(-1);
    ASSERT_EQ(session.undoStack().count(), 5);

    // Each undo gives back the document and the filter selected before the edit.
    const QVector<QPair<QStringList, int>> before{
        {{QStringLiteral("parameter0"), QStringLiteral("parameter1"), QStringLiteral("parameter2")},
         2},
        {{QStringLiteral("parameter0"), QStringLiteral("parameter2"), QStringLiteral("parameter1")},
         1},
        {{QStringLiteral("parameter0"), QStringLiteral("parameter1")}, 0},
        {{QStringLiteral("parameter0")}, 0},
        {{}, -1},
    };
    for (const auto& [expected, selected] : before) {
        session.undoStack().undo();
        EXPECT_EQ(names(), expected);
        EXPECT_EQ(session.chain().count(), expected.size()) << "the chain reads the document";
        EXPECT_EQ(session.selected(), selected) << expected.join(QLatin1Char(' ')).toStdString();
    }
    for (int i = 0; i < 5; ++i)
        session.undoStack().redo();
    EXPECT_EQ(names(), last);
    EXPECT_EQ(session.selected(), 0);
    // Five edits (each restored by its push), five undos, five redos.
    EXPECT_EQ(restored.count(), 15);
    EXPECT_TRUE(restored.last().at(1).toString().isEmpty());
}

TEST_F(ViewerSessionTest, editsOfOneFieldMergeAndFormValuesAreTakenFirst)
{
    session.addFilter(&factory);
    session.select(0);
    EXPECT_FALSE(session.recordEdit(7)) << "nothing changed";
    RangeVariableRecord::Settings settings;
    settings.name = QStringLiteral("n");
    TestFilters::read(*defineAt(0), settings);
    EXPECT_TRUE(session.recordEdit(7));
    settings.name = QStringLiteral("na");
    TestFilters::read(*defineAt(0), settings);
    EXPECT_TRUE(session.recordEdit(7));
    ASSERT_EQ(session.undoStack().count(), 2) << "typing into one field is one step";
    settings.range = QStringLiteral("x > 1");
    TestFilters::read(*defineAt(0), settings);
    EXPECT_TRUE(session.recordEdit(8));
    EXPECT_EQ(session.undoStack().count(), 3) << "another field, another step";

    // What a form holds is taken over before the session reads the chain: here the
    // "form" renames the filter, and adding a filter records that first.
    session.setFormValuesTaker([this] {
        RangeVariableRecord::Settings typed;
        typed.name = QStringLiteral("typed");
        TestFilters::read(*defineAt(0), typed);
    });
    session.addFilter(&factory);
    session.setFormValuesTaker({});
    EXPECT_EQ(names(), (QStringList{QStringLiteral("typed"), QStringLiteral("parameter0")}));
    ASSERT_EQ(session.undoStack().count(), 5);
    EXPECT_EQ(session.undoStack().text(3), QStringLiteral("Edit filter 1"));
    session.undoStack().undo();
    session.undoStack().undo();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("na")}));
    session.undoStack().undo();
    session.undoStack().undo();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("parameter0")}));
}

TEST_F(ViewerSessionTest, applyDefinesTheVariablesOrNamesTheFilterThatFails)
{
    openThreeFilters();
    EXPECT_TRUE(session.apply().isEmpty());
    const VariableMap& variables = session.variables();
    ASSERT_EQ(variables.size(), 2);
    EXPECT_EQ(variables.value(QStringLiteral("a")).values(), (QVector<double>{1.5, 3.5}));
    // The last filter sees the doubled grid: z > 4 holds for 6 and 8 only.
    const QVector<double> b = variables.value(QStringLiteral("b")).values();
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[0], 0) << "the first row has no point above 4";
    EXPECT_EQ(b[1], 7);

    RangeVariableRecord::Settings broken;
    broken.name = QStringLiteral("b");
    broken.value = QStringLiteral("z +");
    TestFilters::read(*defineAt(2), broken);
    const QString failure = session.apply();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("filter 3 (\"define b\"): ")))
        << failure.toStdString();
    EXPECT_EQ(session.variables().keys(), QStringList{QStringLiteral("a")})
        << "the variables of the filters before it stay";
    EXPECT_NE(session.document().indexOf("z + "), -1) << "applying records what was changed";
}

TEST_F(ViewerSessionTest, eachFilterSeesTheGridTheChainBeforeItLeaves)
{
    openThreeFilters();
    const QVector<double> read{1, 2, 3, 4};
    const QVector<double> doubled{2, 4, 6, 8};
    struct Row
    {
        int index;
        QVector<double> z;
    };
    for (const Row& row : {Row{2, doubled}, Row{0, read}, Row{1, read}, Row{-1, read}}) {
        session.enterFilter(row.index);
        EXPECT_EQ(session.enteringGrid().zValues(), row.z) << "filter " << row.index;
        EXPECT_TRUE(session.enteringNote().isEmpty());
    }
    EXPECT_FALSE(session.enterFilter(-1)) << "known, not worked out again";

    // Applying notes what the selected filter sees, and the variables before it.
    session.select(2);
    ASSERT_TRUE(session.apply().isEmpty());
    EXPECT_EQ(session.enteringGrid().zValues(), doubled);
    EXPECT_EQ(session.enteringVariables().keys(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(session.grid().zValues(), read) << "the grid read stays as it was";

    // The first filter fails: what the transform would make is not known.
    RangeVariableRecord::Settings broken;
    broken.range = QStringLiteral("z +");
    TestFilters::read(*defineAt(0), broken);
    session.recordEdit();
    session.select(0);
    EXPECT_TRUE(session.select(2));
    EXPECT_EQ(session.enteringGrid().zValues(), read);
    EXPECT_EQ(session.enteringNote(),
              QStringLiteral("The heat map shows the grid as read, not as filter 3 sees it: the "
                             "chain fails before it, at filter 1."));
}

TEST_F(ViewerSessionTest, filesOpenSaveAndFailWithoutLosingAnything)
{
    openThreeFilters();
    const QByteArray document = session.document();
    EXPECT_FALSE(session.hasUnsavedChanges());
    ASSERT_TRUE(session.apply().isEmpty());

    // Failures name the file and keep the grid, the chain and the variables.
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    const ViewerSession::FileResult badGrid = session.openGrid(missing);
    EXPECT_TRUE(badGrid.error.startsWith(missing)) << badGrid.error.toStdString();
    EXPECT_EQ(session.grid().zValues(), (QVector<double>{1, 2, 3, 4}));
    QSignalSpy replaced(&session, &ViewerSession::filtersAboutToBeReplaced);
    const QString badChain = writeFile(QStringLiteral("bad.xml"), "<filters><rangevariable");
    const ViewerSession::FileResult notRead = session.openChain(badChain);
    EXPECT_TRUE(notRead.error.startsWith(badChain)) << notRead.error.toStdString();
    EXPECT_EQ(session.document(), document);
    EXPECT_EQ(session.variables().size(), 2);
    const QString unwritable = dir.filePath(QStringLiteral("no/such/folder/chain.xml"));
    const ViewerSession::FileResult notSaved = session.saveChain(unwritable);
    EXPECT_TRUE(notSaved.error.contains(unwritable)) << notSaved.error.toStdString();
    EXPECT_EQ(session.chainFile(), dir.filePath(QStringLiteral("chain.xml")));

    // An edit, saved elsewhere: the saved file holds it and the session knows it saved.
    session.removeFilter(1);
    EXPECT_TRUE(session.hasUnsavedChanges());
    const QString saved = dir.filePath(QStringLiteral("saved.xml"));
    ASSERT_TRUE(session.saveChain(saved).ok());
    EXPECT_FALSE(session.hasUnsavedChanges());
    EXPECT_EQ(session.chainFile(), saved);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), session.document());

    // Reading a chain replaces the filters (the form goes first), the undo stack and
    // the variables.
    const int seen = replaced.count();
    int countWhenAsked = -1;
    QObject::connect(&session, &ViewerSession::filtersAboutToBeReplaced, &session,
                     [&] { countWhenAsked = session.chain().count(); });
    ASSERT_TRUE(session.openChain(dir.filePath(QStringLiteral("chain.xml"))).ok());
    EXPECT_EQ(replaced.count(), seen + 1);
    EXPECT_EQ(countWhenAsked, 2) << "asked while the old filters are there";
    EXPECT_EQ(session.chain().count(), 3);
    EXPECT_EQ(session.undoStack().count(), 0);
    EXPECT_TRUE(session.variables().isEmpty());
    EXPECT_EQ(session.selected(), -1);

    // The layout given is the one grid files are read in.
    session.setGridLayout(GridFile::Layout::Columns);
    const ViewerSession::FileResult columns =
        session.openGrid(writeFile(QStringLiteral("points.txt"), "1 10 5\n2 10 6\n"));
    ASSERT_TRUE(columns.ok()) << columns.error.toStdString();
    EXPECT_EQ(columns.layout, GridFile::Layout::Columns);
    EXPECT_EQ(session.grid().zValues(), (QVector<double>{5, 6}));
    EXPECT_EQ(session.gridFile(), dir.filePath(QStringLiteral("points.txt")));
}

} // namespace
