// The filter-chain document: its layout, loading and saving through the filters'
// Model operations, and what a damaged or unwritable document does to the chain.

#include "filterchain.h"

#include "datafilter.h"
#include "datafilterfactory.h"
#include "datagrid.h"
#include "pluginloader.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterfactory.h"
#include "rangevariablerecord.h"
#include "testfilters.h"
#include "testgrids.h"
#include "variable.h"
#include "variablemap.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

// Messages read better as text than as a list of UTF-16 units.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A filter kind whose reading is steered by its "mode" attribute, for the ways a
// filter of another plug-in may misbehave, and whose text can be made unwritable.
class ScriptedFactory : public DataFilterFactory
{
public:
    QString name() const override { return QStringLiteral("Scripted"); }
    QString tagname() const override { return QStringLiteral("scripted"); }
    QString description() const override { return QString(); }
    DataFilter* create() const override;
};

class ScriptedFilter : public DataFilter
{
public:
    ScriptedFilter() : DataFilter(new ScriptedFactory) {}

    void serializeToXml(QXmlStreamWriter* writer, const QString& tagName) override
    {
        writer->writeStartElement(tagName);
        writer->writeAttribute(QStringLiteral("text"), text);
        writer->writeEndElement();
    }
    void unserializeFromXml(QXmlStreamReader* reader) override
    {
        const QString mode = reader->attributes().value(QStringLiteral("mode")).toString();
        if (mode == QLatin1String("throw"))
            throw std::runtime_error("cannot make sense of it");
        if (mode == QLatin1String("stay"))
            return;
        text = reader->attributes().value(QStringLiteral("text")).toString();
        reader->skipCurrentElement();
    }
    void apply(const DataGrid&, VariableMap&) override {}
    QWidget* createWidget() override { return nullptr; }

    QString text;
};

DataFilter* ScriptedFactory::create() const
{
    return new ScriptedFilter;
}

// A filter kind that keeps every one of Model's defaults: it records what the default
// reading hands it, attribute by attribute and child by child.
class PlainFactory : public DataFilterFactory
{
public:
    QString name() const override { return QStringLiteral("Plain"); }
    QString tagname() const override { return QStringLiteral("plain"); }
    QString description() const override { return QString(); }
    DataFilter* create() const override;
};

class PlainFilter : public DataFilter
{
public:
    PlainFilter() : DataFilter(new PlainFactory) {}
    void unserializeAttribute(const QXmlStreamAttribute& attribute) override
    {
        seen << attribute.name().toString() + QLatin1Char('=') + attribute.value().toString();
    }
    void unserializeComponent(QXmlStreamReader* reader) override
    {
        seen << QLatin1Char('<') + reader->name().toString() + QLatin1Char('>');
        DataFilter::unserializeComponent(reader);
    }
    void apply(const DataGrid&, VariableMap&) override {}
    QWidget* createWidget() override { return nullptr; }

    QStringList seen;
};

DataFilter* PlainFactory::create() const
{
    return new PlainFilter;
}

// A filter set up as a document sets it up: from its element.
RangeVariableFilter* rangeFilter(const QString& name, int type, int definition, const QString& text,
                                 const QString& range = QStringLiteral("x > 650"),
                                 const QString& value = QStringLiteral("z"))
{
    RangeVariableRecord::Settings settings;
    settings.name = name;
    settings.type = type;
    settings.definition = definition;
    if (!text.isEmpty())
        settings.pastedText = text;
    settings.range = range;
    settings.value = value;
    return TestFilters::make(settings).release();
}

DataGrid testGrid()
{
    return TestGrids::band([](double x, double y) { return x / 100 - y * 0.75; });
}

VariableMap run(const FilterChain& chain)
{
    VariableMap variables;
    const DataGrid grid = testGrid();
    for (int i = 0; i < chain.count(); ++i)
        chain.at(i)->apply(grid, variables);
    return variables;
}

QByteArray contents(const QString& fileName)
{
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    return file.readAll();
}

void putFile(const QString& fileName, const QByteArray& data)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

class FilterChainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        chain.addFactory(&rangeFactory);
        chain.addFactory(&scriptedFactory);
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    QStringList folderEntries() const
    {
        return QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
    RangeVariableFilterFactory rangeFactory;
    ScriptedFactory scriptedFactory;
    FilterChain chain;
};

TEST_F(FilterChainTest, documentLayout)
{
    chain.append(new RangeVariableFilter);
    chain.append(rangeFilter(QStringLiteral("typed"), RangeVariableFilter::SingleValue,
                             RangeVariableFilter::PastedValues, QStringLiteral("1\r\n2")));
    EXPECT_EQ(
        chain.toXml(),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<filters>\n"
                   "    <rangevariable name=\"parameter0\" range=\"x &gt; 650 and x &lt; 680 "
                   "\" expression=\"z \" type=\"0\"/>\n"
                   "    <rangevariable name=\"typed\" range=\"x &gt; 650 \" expression=\"z \" "
                   "type=\"2\" definition=\"1\">\n"
                   "        <pasted>1&#13;\n2</pasted>\n"
                   "    </rangevariable>\n"
                   "</filters>\n"));

    FilterChain empty;
    EXPECT_EQ(empty.toXml(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<filters/>\n"));
}

TEST_F(FilterChainTest, savedChainLoadsBackComputingTheSameVariables)
{
    chain.append(rangeFilter(QStringLiteral("band"), RangeVariableFilter::AveragedOverX,
                             RangeVariableFilter::AverageData, QString(), "(x > 650) * (x < 680)",
                             "z * 2"));
    chain.append(rangeFilter(QStringLiteral("weights"), RangeVariableFilter::AveragedOverY,
                             RangeVariableFilter::PastedValues,
                             QStringLiteral("0.5\t1.25\r\n-3e2\n")));
    chain.append(rangeFilter(QStringLiteral("level"), RangeVariableFilter::SingleValue,
                             RangeVariableFilter::AverageData, QStringLiteral("kept 1"), "y < 2",
                             "z - y"));
    // A later filter replacing an earlier variable of the same name stays last.
    chain.append(rangeFilter(QStringLiteral("band"), RangeVariableFilter::SingleValue,
                             RangeVariableFilter::PastedValues, QStringLiteral("42")));
    const VariableMap expected = run(chain);
    ASSERT_EQ(expected.size(), 3);

    const FilterChain::Result saved = chain.save(path(QStringLiteral("chain.xml")));
    ASSERT_TRUE(saved.ok()) << saved.message.toStdString();
    const QByteArray first = contents(path(QStringLiteral("chain.xml")));
    EXPECT_EQ(first, chain.toXml());

    FilterChain loaded;
    loaded.addFactory(&rangeFactory);
    const FilterChain::Result read = loaded.load(path(QStringLiteral("chain.xml")));
    ASSERT_TRUE(read.ok()) << read.message.toStdString();
    ASSERT_EQ(loaded.count(), 4);
    for (int i = 0; i < loaded.count(); ++i)
        EXPECT_EQ(loaded.at(i)->name(), chain.at(i)->name());
    EXPECT_EQ(run(loaded), expected);

    const FilterChain::Result again = loaded.save(path(QStringLiteral("again.xml")));
    ASSERT_TRUE(again.ok()) << again.message.toStdString();
    EXPECT_EQ(contents(path(QStringLiteral("again.xml"))), first);
}

TEST_F(FilterChainTest, loadReplacesTheChainAndDeletesTheOldFilters)
{
    auto* old = new RangeVariableFilter;
    QPointer<RangeVariableFilter> watch(old);
    chain.append(old);

    const FilterChain::Result loaded =
        chain.loadFromData("<filters><rangevariable name=\"a\"/><scripted text=\"t\"/>"
                           "<rangevariable name=\"b\"/></filters>",
                           QStringLiteral("doc"));
    ASSERT_TRUE(loaded.ok()) << loaded.message.toStdString();
    EXPECT_TRUE(watch.isNull());
    ASSERT_EQ(chain.count(), 3);
    EXPECT_EQ(chain.at(0)->name(), QStringLiteral("define a"));
    EXPECT_EQ(static_cast<ScriptedFilter*>(chain.at(1))->text, QStringLiteral("t"));
    EXPECT_EQ(chain.at(2)->name(), QStringLiteral("define b"));

    ASSERT_TRUE(chain.loadFromData("<filters/>", QStringLiteral("doc")).ok());
    EXPECT_EQ(chain.count(), 0);
}

TEST_F(FilterChainTest, acceptedDocumentForms)
{
    const struct
    {
        const char* label;
        QByteArray data;
    } cases[] = {
        {"no declaration", "<filters><rangevariable name=\"a\"/><rangevariable name=\"b\"/>"
                           "</filters>"},
        {"comments and processing instructions around and between",
         "<?xml version=\"1.0\"?>\n<!-- chain -->\n<?editor x?>\n<filters>\n  <!-- one -->\n"
         "  <rangevariable name=\"a\"/><?pi?>\n  <rangevariable name=\"b\"/>\n</filters>\n"
         "<!-- end -->\n"},
        {"CR LF line ends", "<?xml version=\"1.0\"?>\r\n<filters>\r\n<rangevariable name=\"a\"/>"
                            "\r\n<rangevariable name=\"b\"/>\r\n</filters>\r\n"},
        {"byte order mark", "\xEF\xBB\xBF<filters><rangevariable name=\"a\"/>"
                            "<rangevariable name=\"b\"/></filters>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const FilterChain::Result loaded = chain.loadFromData(c.data, QStringLiteral("doc"));
        ASSERT_TRUE(loaded.ok()) << loaded.message.toStdString();
        ASSERT_EQ(chain.count(), 2);
        EXPECT_EQ(chain.at(0)->name(), QStringLiteral("define a"));
        EXPECT_EQ(chain.at(1)->name(), QStringLiteral("define b"));
    }
}

TEST_F(FilterChainTest, badDocumentsGiveAPlacedMessageAndLeaveTheChain)
{
    const QString tooLong = QStringLiteral("<filters>\n  <rangevariable range=\"") +
                            QString(20001, QLatin1Char('x')) + QStringLiteral("\"/>\n</filters>\n");
    // Ten levels of ten references each would expand to 10^10 characters.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE filters [<!ENTITY e0 \"lol\">";
    for (int level = 1; level < 10; ++level)
        bomb += "<!ENTITY e" + QByteArray::number(level) + " \"" +
                QByteArray("&e" + QByteArray::number(level - 1) + ";").repeated(10) + "\">";
    bomb += "]><filters><rangevariable name=\"&e9;\"/></filters>";
    // The reader stops right after the reference that overflows.
    // Entities could drop, invent or multiply text: a document has no type declaration.
    const QString bombStart = QString::number(bomb.indexOf("<!DOCTYPE") + 1);

    const struct
    {
        const char* label;
        QByteArray data;
        QString message; // after "FILE"
    } cases[] = {
        {"empty file", "", QStringLiteral(": the file is empty")},
        {"white space only", " \n\t\n", QStringLiteral(": the file is empty")},
        {"wrong root", "<?xml version=\"1.0\"?>\n<chain><rangevariable/></chain>\n",
         QStringLiteral(":2:8: the root element is \"chain\", but a filter chain document's root "
                        "element is \"filters\"")},
        {"unknown filter kind",
         "<filters>\n  <rangevariable/>\n  <smooth width=\"3\"/>\n</filters>\n",
         QStringLiteral(":3:3: unknown filter kind \"smooth\" (known kinds: rangevariable, "
                        "scripted)")},
        {"tag names are compared exactly", "<filters>\n<RangeVariable/>\n</filters>\n",
         QStringLiteral(":2:1: unknown filter kind \"RangeVariable\" (known kinds: rangevariable, "
                        "scripted)")},
        {"text between filters", "<filters>\n  <rangevariable/> junk\n</filters>\n",
         QStringLiteral(":2:19: text between filter elements")},
        {"bad nesting", "<filters>\n  <rangevariable>\n</filters>\n",
         QStringLiteral(":3:11: filter 1 (rangevariable): Opening and ending tag mismatch.")},
        {"truncated file", "<filters>\n  <rangevariable name=\"a\"/>\n  <rangevar",
         QStringLiteral(":3:12: Premature end of document.")},
        {"truncated after the last filter", "<filters>\n  <rangevariable name=\"a\"/>\n",
         QStringLiteral(":3:1: Premature end of document.")},
        {"a second root", "<filters/>\n<filters/>\n",
         QStringLiteral(":2:11: Extra content at end of document.")},
        {"pasted child holding an element",
         "<filters>\n  <rangevariable>\n    <pasted>1 2<b/></pasted>\n  </rangevariable>\n"
         "</filters>\n",
         QStringLiteral(":3:20: filter 1 (rangevariable): Expected character data.")},
        {"binary junk", QByteArray("\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\xff\xfe", 11),
         QStringLiteral(":1:8: a NUL byte, which is no XML text (byte offset 7)")},
        {"UTF-16", QByteArray("\xff\xfe<\0f\0/\0>\0", 10),
         QStringLiteral(":1:1: a UTF-16 document: filter-chain documents are UTF-8, as every "
                        "saved one is")},
        {"binary junk without a NUL byte", QByteArray("\x7f\x45\x4c\x46\x02\x01\x01\xff\xfe", 9),
         QStringLiteral(":1:2: Encountered incorrectly encoded content.")},
        {"a grid file instead of a chain", "x 650 660\n0 1 2\n",
         QStringLiteral(":1:2: Start tag expected.")},
        {"entity expansion bomb", bomb,
         QStringLiteral(":1:") + bombStart +
             QStringLiteral(": a document type declaration (DOCTYPE): a filter-chain document "
                            "has none")},
        {"expression the parser refuses", tooLong.toUtf8(),
         QStringLiteral(":2:3: filter 1 (rangevariable): Expression too long.")},
        {"a filter that throws, after a good one",
         "<filters>\n<rangevariable/>\n<scripted mode=\"throw\"/>\n</filters>\n",
         QStringLiteral(":3:1: filter 2 (scripted): cannot make sense of it")},
        {"a filter that stops on its start tag",
         "<filters>\n<rangevariable/>\n<scripted mode=\"stay\"/>\n</filters>\n",
         QStringLiteral(":3:24: filter 2 (scripted): reading stopped before the end of its "
                        "element")},
    };
    RangeVariableRecord::Settings keptSettings;
    keptSettings.name = QStringLiteral("kept");
    RangeVariableFilter* kept = TestFilters::make(keptSettings).release();
    chain.append(kept);
    const QByteArray before = chain.toXml();
    const QString fileName = path(QStringLiteral("chain.xml"));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        putFile(fileName, c.data);
        const FilterChain::Result loaded = chain.load(fileName);
        EXPECT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.message, fileName + c.message);
        EXPECT_EQ(loaded.fileName, fileName);
        ASSERT_EQ(chain.count(), 1);
        EXPECT_EQ(chain.at(0), kept);
        EXPECT_EQ(chain.toXml(), before);
    }
}

TEST(FilterChainModelTest, aFilterKindWithModelsDefaultsWritesAnEmptyElementAndReadsItsOwn)
{
    PlainFactory plain;
    FilterChain chain;
    chain.addFactory(&plain);
    chain.append(plain.create());
    EXPECT_EQ(chain.toXml(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<filters>\n    <plain/>\n</filters>\n"));

    // Each attribute and each direct child reaches the filter once; the default skips
    // a child whole, so the chain reads on after the filter's end tag.
    const FilterChain::Result loaded = chain.loadFromData(
        "<filters><plain a=\"1\" b=\"\"><one><plain/></one>text<two/></plain><plain/></filters>",
        QStringLiteral("doc"));
    ASSERT_TRUE(loaded.ok()) << loaded.message.toStdString();
    ASSERT_EQ(chain.count(), 2);
    EXPECT_EQ(static_cast<PlainFilter*>(chain.at(0))->seen,
              (QStringList{QStringLiteral("a=1"), QStringLiteral("b="), QStringLiteral("<one>"),
                           QStringLiteral("<two>")}));
    EXPECT_TRUE(static_cast<PlainFilter*>(chain.at(1))->seen.isEmpty());
}

TEST_F(FilterChainTest, appendFromElementReadsOneFilterOrSaysWhyNot)
{
    QXmlStreamReader good("<rangevariable name=\"a\"/>");
    ASSERT_TRUE(good.readNextStartElement());
    EXPECT_TRUE(chain.appendFromElement(&good).ok());
    ASSERT_EQ(chain.count(), 1);
    EXPECT_EQ(chain.at(0)->name(), QStringLiteral("define a"));

    const struct
    {
        const char* label;
        QByteArray element;
        FilterChain::Error error;
        QString message;
        int line; // 0: the element as a whole is at fault
    } cases[] = {
        {"an unknown kind", "<smooth/>", FilterChain::Error::UnknownKind,
         QStringLiteral("unknown filter kind \"smooth\" (known kinds: rangevariable, scripted)"),
         0},
        {"a parser error", "<rangevariable range=\"" + QByteArray(20001, 'x') + "\"/>",
         FilterChain::Error::FilterRefused,
         QStringLiteral("filter 2 (rangevariable): Expression too long."), 0},
        {"another exception", "<scripted mode=\"throw\"/>", FilterChain::Error::FilterFailed,
         QStringLiteral("filter 2 (scripted): cannot make sense of it"), 0},
        {"reading stopped early", "<scripted mode=\"stay\"/>", FilterChain::Error::FilterFailed,
         QStringLiteral("filter 2 (scripted): reading stopped before the end of its element"), 1},
        {"malformed inside", "<rangevariable><pasted>1</x></rangevariable>",
         FilterChain::Error::BadDocument,
         QStringLiteral("filter 2 (rangevariable): Opening and ending tag mismatch."), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QXmlStreamReader reader(c.element);
        ASSERT_TRUE(reader.readNextStartElement());
        const FilterChain::Result result = chain.appendFromElement(&reader);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(c.message.endsWith(result.reason)) << result.reason.toStdString();
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(chain.count(), 1);
    }
}

TEST_F(FilterChainTest, filesThatCannotBeRead)
{
    chain.append(new RangeVariableFilter);
    const QString missing = path(QStringLiteral("missing.xml"));
    FilterChain::Result loaded = chain.load(missing);
    EXPECT_EQ(loaded.error, FilterChain::Error::Unreadable);
    EXPECT_EQ(loaded.message, missing + QStringLiteral(": cannot open: No such file or directory"));
    loaded = chain.load(folder.path());
    EXPECT_EQ(loaded.error, FilterChain::Error::Unreadable);
    EXPECT_TRUE(loaded.message.startsWith(folder.path() + QStringLiteral(": cannot ")))
        << loaded.message.toStdString();
    EXPECT_EQ(chain.count(), 1);

    FilterChain bare;
    loaded = bare.loadFromData("<filters><rangevariable/></filters>", QStringLiteral("doc"));
    EXPECT_EQ(loaded.error, FilterChain::Error::UnknownKind);
    EXPECT_EQ(loaded.message, QStringLiteral("doc:1:10: unknown filter kind \"rangevariable\" "
                                             "(no filter kinds are known)"));
    EXPECT_EQ(loaded.line, 1);
    EXPECT_EQ(loaded.column, 10);
}

TEST_F(FilterChainTest, saveReplacesTheOldDocumentAndLeavesNoOtherFile)
{
    const QString fileName = path(QStringLiteral("chain.xml"));
    putFile(fileName, "old document");
    chain.append(new RangeVariableFilter);
    const FilterChain::Result saved = chain.save(fileName);
    ASSERT_TRUE(saved.ok()) << saved.message.toStdString();
    EXPECT_EQ(contents(fileName), chain.toXml());
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("chain.xml")});
}

TEST_F(FilterChainTest, failedSaveKeepsTheOldDocument)
{
    const QString fileName = path(QStringLiteral("chain.xml"));
    putFile(fileName, "old document");

    // The writer refuses an unpaired surrogate; nothing of the new document may land.
    auto* unwritable = new ScriptedFilter;
    unwritable->text = QStringLiteral("a") + QChar(0xd800);
    chain.append(new RangeVariableFilter);
    chain.append(unwritable);
    FilterChain::Result saved = chain.save(fileName);
    EXPECT_EQ(saved.error, FilterChain::Error::Unwritable);
    EXPECT_EQ(saved.message, fileName + QStringLiteral(": cannot save: filter 2 (scripted): "
                                                       "\"Scripted\" holds text that cannot be "
                                                       "written"));
    EXPECT_EQ(contents(fileName), QByteArray("old document"));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("chain.xml")});

    FilterChain good;
    good.append(new RangeVariableFilter);
    const QString noFolder = path(QStringLiteral("no/such/folder.xml"));
    saved = good.save(noFolder);
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.message.startsWith(noFolder + QStringLiteral(": cannot save: ")))
        << saved.message.toStdString();

    // A folder in the file's place stays a folder.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("taken.xml")));
    saved = good.save(path(QStringLiteral("taken.xml")));
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.message.startsWith(path(QStringLiteral("taken.xml")) +
                                         QStringLiteral(": cannot save: ")))
        << saved.message.toStdString();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("taken.xml"))).isDir());
}

TEST(FilterChainPluginTest, documentsLoadThroughTheLoadedPlugin)
{
    const PluginLoader::Result plugin = PluginLoader::load(QStringLiteral(PLUGIN_FILE));
    ASSERT_TRUE(plugin.ok()) << plugin.message.toStdString();
    FilterChain chain;
    chain.addFactory(plugin.factory);

    FilterChain::Result loaded =
        chain.loadFromData("<filters><rangevariable name=\"a\" type=\"2\" definition=\"1\">"
                           "<pasted>2.5 7</pasted></rangevariable></filters>",
                           QStringLiteral("doc"));
    ASSERT_TRUE(loaded.ok()) << loaded.message.toStdString();
    ASSERT_EQ(chain.count(), 1);
    const VariableMap variables = run(chain);
    EXPECT_EQ(variables.value(QStringLiteral("a")), Variable::simpleValue(2.5));

    // The parser's error is thrown inside the plug-in and must be caught here.
    const QByteArray tooLong =
        "<filters><rangevariable range=\"" + QByteArray(20001, 'x') + "\"/></filters>";
    loaded = chain.loadFromData(tooLong, QStringLiteral("doc"));
    EXPECT_EQ(loaded.error, FilterChain::Error::FilterRefused);
    EXPECT_EQ(loaded.message,
              QStringLiteral("doc:1:10: filter 1 (rangevariable): Expression too long."));
    EXPECT_EQ(loaded.reason, QStringLiteral("Expression too long."));
    EXPECT_EQ(chain.count(), 1);
}

} // namespace
